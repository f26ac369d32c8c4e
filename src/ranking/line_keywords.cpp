#include "ranking/line_keywords.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <unordered_map>

#include "core/parallel.hpp"
#include "core/text.hpp"
#include "ranking/keyword_runs.hpp"

namespace korvane::ranking {

// The lines of a block of documents, with runs in the block's own token ids.
struct LineKeywords::Block {
  TokenInterner tokens;
  std::vector<Line> lines;
  std::vector<std::size_t> line_counts;  // per document of the block
  std::vector<std::uint32_t> runs;
  std::vector<std::size_t> checkpoints;
};

LineKeywords::LineKeywords(const std::vector<loader::Document>& documents) {
  std::vector<Block> blocks = core::map_blocks<Block>(
      documents.size(), 2,
      [&](std::size_t begin, std::size_t end) { return read_block(documents, begin, end); });
  std::size_t lines = 0;
  std::size_t runs = 0;
  std::size_t checkpoints = 0;
  for (const Block& block : blocks) {
    lines += block.lines.size();
    runs += block.runs.size();
    checkpoints += block.checkpoints.size();
  }
  lines_.reserve(lines);
  runs_.reserve(runs);
  checkpoints_.reserve(checkpoints);
  first_lines_.reserve(documents.size() + 1);
  // Block after block, their token ids turned into ours.
  for (Block& block : blocks) {
    const std::vector<std::uint32_t> ids = tokens_.absorb(std::move(block.tokens));
    const std::size_t shift = runs_.size();
    const std::size_t checkpoint_shift = checkpoints_.size();
    for (const std::uint32_t run : block.runs) {
      runs_.push_back((run & k_single) != 0 ? run : ids[run]);
    }
    checkpoints_.insert(checkpoints_.end(), block.checkpoints.begin(), block.checkpoints.end());
    std::size_t first = lines_.size();
    for (const std::size_t count : block.line_counts) {
      first_lines_.push_back(first);
      first += count;
    }
    for (Line line : block.lines) {
      line.runs_begin += shift;
      line.runs_end += shift;
      line.checkpoints_begin += checkpoint_shift;
      lines_.push_back(line);
    }
    block = Block();
  }
  first_lines_.push_back(lines_.size());
}

LineKeywords::Block LineKeywords::read_block(const std::vector<loader::Document>& documents,
                                             std::size_t begin, std::size_t end) {
  // Reserved to their bounds at once (a run takes a byte and a separator), so that growing
  // them does not copy: pages never written are never touched.
  Block block;
  std::size_t lines = 0;
  std::size_t bytes = 0;
  for (std::size_t d = begin; d < end; ++d) {
    const std::string& text = documents[d].text;
    lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    bytes += text.size();
  }
  block.lines.reserve(lines);
  block.runs.reserve(bytes / 2 + lines);
  block.line_counts.reserve(end - begin);
  std::string lowered;
  for (std::size_t d = begin; d < end; ++d) {
    const std::size_t first = block.lines.size();
    for (std::string_view line : core::lines(documents[d].text)) {
      const std::string_view text = core::trim(line);
      if (text.empty()) continue;
      const std::size_t runs_begin = block.runs.size();
      const std::size_t checkpoints_begin = block.checkpoints.size();
      const bool ascii = core::ascii_lower_into(text, lowered);
      if (ascii) {
        for_each_keyword_run(lowered, [&](KeywordRun run) {
          const std::size_t index = block.runs.size() - runs_begin;
          if (index > 0 && index % k_checkpoint_every == 0) block.checkpoints.push_back(run.begin);
          const std::string_view token(lowered.data() + run.begin, run.size());
          block.runs.push_back(run.size() < k_min_keyword_length
                                   ? k_single | static_cast<unsigned char>(token[0])
                                   : block.tokens.intern(token));
        });
      }
      block.lines.push_back({text, runs_begin, block.runs.size(), checkpoints_begin, ascii});
    }
    block.line_counts.push_back(block.lines.size() - first);
  }
  return block;
}

// How many of a line's runs start before byte `at`, or nothing when a run goes on across it.
std::optional<std::size_t> LineKeywords::runs_before(const Line& line, std::size_t at) const {
  const std::string_view text = line.text;
  const std::size_t runs_in_line = line.runs_end - line.runs_begin;
  if (at == text.size()) return runs_in_line;
  if (at > 0 && is_ascii_alnum(text[at - 1]) && is_ascii_alnum(text[at])) return std::nullopt;
  // Counted on from the last checkpoint at or before `at`: run 64 * (i + 1) starts at the
  // line's i-th checkpoint.
  const auto first = checkpoints_.begin() + static_cast<std::ptrdiff_t>(line.checkpoints_begin);
  const auto last = first + static_cast<std::ptrdiff_t>(
                                runs_in_line == 0 ? 0 : (runs_in_line - 1) / k_checkpoint_every);
  const auto after = std::upper_bound(first, last, at);
  const std::size_t passed = static_cast<std::size_t>(after - first);
  const std::size_t from = passed == 0 ? 0 : *(after - 1);
  std::size_t runs = passed * k_checkpoint_every;
  for_each_keyword_run(text.substr(from, at - from), [&](KeywordRun) { ++runs; });
  return runs;
}

std::optional<std::pair<std::size_t, std::size_t>> LineKeywords::lines_of(
    const chunker::LineSpan& span) const {
  if (span.count == 0 || span.document + 1 >= first_lines_.size()) return std::nullopt;
  const std::size_t lines = first_lines_[span.document + 1] - first_lines_[span.document];
  if (span.first > lines || span.count > lines - span.first) return std::nullopt;
  const std::size_t first = first_lines_[span.document] + span.first;
  return std::pair(first, first + span.count);
}

std::optional<std::span<const std::uint32_t>> LineKeywords::find(
    const chunker::Chunk& chunk) const {
  const chunker::LineSpan& span = chunk.lines;
  const auto found = lines_of(span);
  if (!found) return std::nullopt;
  const auto [first, end] = *found;
  const Line& first_line = lines_[first];
  const Line& last_line = lines_[end - 1];
  if (span.begin > first_line.text.size() || span.end > last_line.text.size() ||
      (span.count == 1 && span.begin > span.end)) {
    return std::nullopt;
  }
  std::size_t covered = span.count - 1;
  for (std::size_t line = first; line < end; ++line) {
    if (!lines_[line].ascii) return std::nullopt;
    covered += lines_[line].text.size();
  }
  covered -= span.begin + (last_line.text.size() - span.end);
  // Whole lines and their separators make up the text exactly; pieces of a line may have
  // left out white space, never added any.
  const bool whole_lines = span.begin == 0 && span.end == last_line.text.size();
  if (whole_lines ? chunk.text.size() != covered : chunk.text.size() > covered) {
    return std::nullopt;
  }
  const auto skipped = runs_before(first_line, span.begin);
  const auto kept = runs_before(last_line, span.end);
  if (!skipped || !kept) return std::nullopt;
  const std::size_t runs_begin = first_line.runs_begin + *skipped;
  return std::span<const std::uint32_t>(runs_).subspan(runs_begin,
                                                       last_line.runs_begin + *kept - runs_begin);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> LineKeywords::whole_lines(
    const chunker::Chunk& chunk) const {
  const auto found = lines_of(chunk.lines);
  if (!found) return std::nullopt;
  const auto [first, end] = *found;
  // Compared byte for byte: a piece of a line may differ from it in white space alone.
  const std::string_view text = chunk.text;
  std::size_t at = 0;
  for (std::size_t line = first; line < end; ++line) {
    if (line > first) {
      if (at == text.size() || text[at] != '\n') return std::nullopt;
      ++at;
    }
    const Line& known = lines_[line];
    if (!known.ascii || text.substr(at, known.text.size()) != known.text) return std::nullopt;
    at += known.text.size();
  }
  if (at != text.size()) return std::nullopt;
  return std::pair(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end));
}

namespace {

// A query as the runs of a line containing it: a run inside the query is the same run of the
// line, the one it starts with the end of a run, the one it ends with the start of one.
struct QueryRun {
  std::string_view text;
  std::uint32_t run;  // the line's run, for one inside the query; else TokenInterner::k_none
  bool at_start;
  bool at_end;
};

}  // namespace

QueryLines LineKeywords::lines_containing(const std::vector<std::string>& lowered_queries) const {
  const std::size_t count = lowered_queries.size();
  QueryLines found(count);
  // How often each token occurs, to anchor every query on its rarest-looking pair of runs.
  std::vector<std::uint32_t> occurrences(tokens_.size(), 0);
  for (const std::uint32_t run : runs_) {
    if ((run & k_single) == 0) ++occurrences[run];
  }
  const auto frequency = [&](std::uint32_t run) {
    return static_cast<double>((run & k_single) != 0 ? runs_.size() : occurrences[run]);
  };
  // Anchor pair (first run << 32 | second run) -> the queries holding it, with its place.
  std::unordered_map<std::uint64_t, std::vector<std::pair<std::uint32_t, std::size_t>>> anchors;
  std::vector<std::uint8_t> starts_anchor(tokens_.size(), 0);
  std::array<std::uint8_t, 256> single_starts_anchor{};
  std::vector<std::vector<QueryRun>> queries(count);
  for (std::uint32_t q = 0; q < count; ++q) {
    const std::string_view query = lowered_queries[q];
    if (query.empty() || query.find('\n') != std::string_view::npos) continue;
    std::vector<QueryRun>& runs = queries[q];
    bool absent = false;
    for_each_keyword_run(query, [&](KeywordRun run) {
      const std::string_view text = query.substr(run.begin, run.size());
      QueryRun want{text, TokenInterner::k_none, run.begin == 0, run.end == query.size()};
      if (!want.at_start && !want.at_end) {
        want.run = text.size() >= k_min_keyword_length
                       ? tokens_.find(text)
                       : k_single | static_cast<unsigned char>(text[0]);
        absent = absent || want.run == TokenInterner::k_none;
      }
      runs.push_back(want);
    });
    if (absent) {
      found[q].emplace();  // a run inside it is no token of any line
      continue;
    }
    std::size_t anchor = SIZE_MAX;
    double best = 0.0;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
      if (runs[i].run == TokenInterner::k_none || runs[i + 1].run == TokenInterner::k_none) {
        continue;
      }
      const double expected = frequency(runs[i].run) * frequency(runs[i + 1].run);
      if (anchor == SIZE_MAX || expected < best) {
        anchor = i;
        best = expected;
      }
    }
    if (anchor == SIZE_MAX) continue;
    found[q].emplace();
    const std::uint32_t first = runs[anchor].run;
    anchors[(std::uint64_t{first} << 32) | runs[anchor + 1].run].emplace_back(q, anchor);
    if ((first & k_single) != 0) {
      single_starts_anchor[first & 0xFFU] = 1;
    } else {
      starts_anchor[first] = 1;
    }
  }

  const auto run_holds = [&](std::uint32_t run, const QueryRun& want) {
    if (!want.at_start && !want.at_end) return run == want.run;
    const char single = static_cast<char>(run & 0xFFU);
    const std::string_view text =
        (run & k_single) != 0 ? std::string_view(&single, 1) : tokens_.token(run);
    if (want.at_start && want.at_end) return text.find(want.text) != std::string_view::npos;
    return want.at_start ? text.ends_with(want.text) : text.starts_with(want.text);
  };
  // One pass over the lines, block by block: (query, line) for each query a line contains.
  using Hits = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const std::vector<Hits> blocks =
      core::map_blocks<Hits>(lines_.size(), 4, [&](std::size_t begin, std::size_t end) {
        Hits hits;
        std::vector<std::uint32_t> last_line(count, UINT32_MAX);
        for (auto line = static_cast<std::uint32_t>(begin); line < end; ++line) {
          const Line& known = lines_[line];
          const std::span<const std::uint32_t> runs(runs_.data() + known.runs_begin,
                                                    known.runs_end - known.runs_begin);
          for (std::size_t at = 0; at + 1 < runs.size(); ++at) {
            const std::uint32_t run = runs[at];
            const bool may_start = (run & k_single) != 0 ? single_starts_anchor[run & 0xFFU] != 0
                                                         : starts_anchor[run] != 0;
            if (!may_start) continue;
            const auto anchored = anchors.find((std::uint64_t{run} << 32) | runs[at + 1]);
            if (anchored == anchors.end()) continue;
            for (const auto& [q, offset] : anchored->second) {
              const std::vector<QueryRun>& want = queries[q];
              if (last_line[q] == line || offset > at || at - offset + want.size() > runs.size()) {
                continue;
              }
              const std::size_t start = at - offset;
              bool holds = true;
              for (std::size_t i = 0; i < want.size() && holds; ++i) {
                holds = run_holds(runs[start + i], want[i]);
              }
              if (!holds) continue;
              last_line[q] = line;
              if (core::ascii_lowered_contains(known.text, lowered_queries[q])) {
                hits.emplace_back(q, line);
              }
            }
          }
        }
        return hits;
      });
  for (const Hits& hits : blocks) {
    for (const auto& [q, line] : hits) found[q]->push_back(line);
  }
  return found;
}

}  // namespace korvane::ranking
