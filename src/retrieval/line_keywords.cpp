/*
 * Tokenises the lines of the documents once and then answers, for a chunk that knows which lines
 * it covers, which stretch of the stored runs is its own. The constructor has blocks of documents
 * read separately by read_block, each with its own token ids, and joins them in order into one
 * list of lines, one of runs and one of first lines per document. find turns a chunk's line span
 * into a slice of the runs, and gives nothing whenever the span and the chunk's text do not fit
 * together.
 */
#include "retrieval/line_keywords.hpp"

#include <algorithm>
#include <string>

#include "core/parallel.hpp"
#include "core/text.hpp"
#include "retrieval/keyword_runs.hpp"

namespace korvane::retrieval {

// The lines of a block of documents, with runs in the block's own token ids.
struct LineKeywords::Block {
  TokenInterner tokens;
  std::vector<Line> lines;
  // A document without lines still has its entry, a zero.
  std::vector<std::size_t> line_counts;  // per document of the block
  std::vector<std::uint32_t> runs;
};

LineKeywords::LineKeywords(const std::vector<loader::Document>& documents) {
  std::vector<Block> blocks = core::map_blocks<Block>(
      documents.size(), 2,
      [&](std::size_t begin, std::size_t end) { return read_block(documents, begin, end); });
  std::size_t lines = 0;
  std::size_t runs = 0;
  for (const Block& block : blocks) {
    lines += block.lines.size();
    runs += block.runs.size();
  }
  lines_.reserve(lines);
  runs_.reserve(runs);
  // One more than the documents: the last entry marks the end of the last one.
  first_lines_.reserve(documents.size() + 1);
  // Block after block, their token ids turned into ours.
  for (Block& block : blocks) {
    std::vector<std::uint32_t> ids(block.tokens.size());
    for (std::uint32_t local = 0; local < ids.size(); ++local) {
      // If the block's token 0 becomes 7 here, each run 0 of the block is stored as 7. Runs marked
      // k_single, such as 0x80000061 for "a", hold a character and no id, so they are copied as
      // they are.
      ids[local] = tokens_.intern(block.tokens.token(local));
    }
    // Taken before the block's runs are appended: with 100 runs already stored, a line's [4, 9)
    // becomes [104, 109).
    const std::size_t shift = runs_.size();
    for (const std::uint32_t run : block.runs) {
      runs_.push_back((run & k_single) != 0 ? run : ids[run]);
    }
    std::size_t first = lines_.size();
    for (const std::size_t count : block.line_counts) {
      first_lines_.push_back(first);
      first += count;
    }
    for (Line line : block.lines) {
      line.runs_begin += shift;
      line.runs_end += shift;
      lines_.push_back(line);
    }
    // Frees the block's memory as soon as it is merged. The lines' text lies in the documents and
    // stays valid.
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
  // The line "a b c" has 5 bytes and 3 runs, which 5 / 2 + 1 just covers.
  block.runs.reserve(bytes / 2 + lines);
  block.line_counts.reserve(end - begin);
  std::string lowered;
  for (std::size_t d = begin; d < end; ++d) {
    const std::size_t first = block.lines.size();
    for (std::string_view line : core::lines(documents[d].text)) {
      const std::string_view text = core::trim(line);
      // Blank lines get no entry, so the line numbers in a chunk's span have to count without them
      // too.
      if (text.empty()) continue;
      const std::size_t runs_begin = block.runs.size();
      const bool ascii = core::ascii_lower_into(text, lowered);
      if (ascii) {
        for_each_keyword_run(lowered, [&](KeywordRun run) {
          // The view points into lowered, which the next line overwrites. The top bit tells single
          // characters from token ids, so ids must stay below k_single.
          const std::string_view token(lowered.data() + run.begin, run.size());
          block.runs.push_back(run.size() < k_min_keyword_length
                                   ? k_single | static_cast<unsigned char>(token[0])
                                   : block.tokens.intern(token));
        });
      }
      // A line that is not ASCII is kept without runs, so that the numbers of the lines after it
      // do not shift.
      block.lines.push_back({text, runs_begin, block.runs.size(), ascii});
    }
    block.line_counts.push_back(block.lines.size() - first);
  }
  return block;
}

// How many of a line's runs start before byte `at`, or nothing when a run goes on across it.
std::optional<std::size_t> LineKeywords::runs_before(const Line& line, std::size_t at) {
  const std::string_view text = line.text;
  // Also keeps text[at] below from reading past the end.
  if (at == text.size()) return line.runs_end - line.runs_begin;
  // In "foo bar", 3 and 4 both give 1 run, while 5 falls inside "bar" and gives nothing.
  if (at > 0 && is_ascii_alnum(text[at - 1]) && is_ascii_alnum(text[at])) return std::nullopt;
  std::size_t runs = 0;
  for_each_keyword_run(text.substr(0, at), [&](KeywordRun) { ++runs; });
  return runs;
}

std::optional<std::span<const std::uint32_t>> LineKeywords::find(
    const chunker::Chunk& chunk) const {
  const chunker::LineSpan& span = chunk.lines;
  if (span.count == 0 || span.document + 1 >= first_lines_.size()) return std::nullopt;
  const std::size_t lines = first_lines_[span.document + 1] - first_lines_[span.document];
  // Compares by subtraction, as first + count could overflow.
  if (span.first > lines || span.count > lines - span.first) return std::nullopt;
  const std::size_t first = first_lines_[span.document] + span.first;
  const std::size_t end = first + span.count;
  const Line& first_line = lines_[first];
  const Line& last_line = lines_[end - 1];
  // These bounds keep the subtraction from covered below from going under zero.
  if (span.begin > first_line.text.size() || span.end > last_line.text.size() ||
      (span.count == 1 && span.begin > span.end)) {
    return std::nullopt;
  }
  // Starts with the newlines between the lines. "foo bar" and "baz qux", taken from byte 4 to byte
  // 3, give 1 + 14 - (4 + 4) = 7, the length of "bar\nbaz".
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
  // Runs lie in line order without gaps, so one slice covers several lines. In the example above
  // it skips "foo", keeps "baz" and holds 2 runs. The span points into runs_ and is valid as long
  // as this object is.
  const std::size_t runs_begin = first_line.runs_begin + *skipped;
  return std::span<const std::uint32_t>(runs_).subspan(runs_begin,
                                                       last_line.runs_begin + *kept - runs_begin);
}

}  // namespace korvane::retrieval
