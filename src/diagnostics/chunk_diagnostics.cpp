#include "diagnostics/chunk_diagnostics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/numbers.hpp"
#include "core/parallel.hpp"
#include "core/text.hpp"

namespace korvane::diagnostics {
namespace {

using report::Finding;
using report::Severity;

constexpr std::size_t k_overlap_word_limit = 200;
constexpr std::size_t k_sentence_window = 200;

std::size_t heading_lines(std::string_view text) {
  std::size_t count = 0;
  for (std::string_view line : core::lines(text)) {
    if (core::trim_start(line).starts_with('#')) ++count;
  }
  return count;
}

// The overlap of one chunk with the chunk before it in its document.
struct NeighbourOverlap {
  std::size_t words = 0;
  const chunker::Chunk* later = nullptr;
};

// Overlaps of the neighbouring chunks of one document, in ordinal order.
std::vector<NeighbourOverlap> document_overlaps(const std::vector<const chunker::Chunk*>& group) {
  std::vector<NeighbourOverlap> overlaps;
  if (group.size() < 2) return overlaps;
  std::vector<std::pair<std::uint64_t, const chunker::Chunk*>> ordered;
  ordered.reserve(group.size());
  for (const auto* chunk : group) ordered.emplace_back(chunk_ordinal(chunk->id), chunk);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second->id < b.second->id;
  });
  std::vector<std::string_view> previous = core::split_white_space(ordered[0].second->text);
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    std::vector<std::string_view> words = core::split_white_space(ordered[i].second->text);
    overlaps.push_back({neighbour_overlap(previous, words), ordered[i].second});
    previous = std::move(words);
  }
  return overlaps;
}

// Overlap of every pair of neighbouring chunks of the same document. Documents are measured
// apart, then joined in the order they first appear in the corpus: the order their mean and
// spread are summed in, which single precision makes part of the result.
std::vector<NeighbourOverlap> neighbour_overlaps(const std::vector<chunker::Chunk>& chunks) {
  std::unordered_map<std::string_view, std::size_t> group_of;
  std::vector<std::vector<const chunker::Chunk*>> groups;
  for (const auto& chunk : chunks) {
    const auto [at, added] = group_of.try_emplace(chunk.doc_id, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(&chunk);
  }
  std::vector<std::vector<NeighbourOverlap>> measured(groups.size());
  core::parallel_for(groups.size(),
                     [&](std::size_t i) { measured[i] = document_overlaps(groups[i]); });
  std::vector<NeighbourOverlap> overlaps;
  for (const auto& document : measured) {
    overlaps.insert(overlaps.end(), document.begin(), document.end());
  }
  return overlaps;
}

// The chunks of the overlaps `keep` selects, each noted with its overlap.
template <class Keep>
report::Subjects overlap_subjects(const std::vector<NeighbourOverlap>& overlaps, Keep keep) {
  report::Subjects subjects{"chunk_ids", {}, {}};
  for (const NeighbourOverlap& overlap : overlaps) {
    if (!keep(overlap.words)) continue;
    subjects.ids.push_back(overlap.later->id);
    subjects.notes.push_back(fmt::format("overlap {} words", overlap.words));
  }
  return subjects;
}

void add_overlap_findings(const std::vector<NeighbourOverlap>& overlaps,
                          const config::Config& config, report::Detail detail,
                          std::vector<Finding>& findings) {
  if (overlaps.empty()) return;
  const bool named = detail == report::Detail::Ids;
  const float n = static_cast<float>(overlaps.size());
  float sum = 0.0F;
  for (const NeighbourOverlap& overlap : overlaps) sum += static_cast<float>(overlap.words);
  const float mean = sum / n;
  float squares = 0.0F;
  for (const NeighbourOverlap& overlap : overlaps) {
    const float delta = static_cast<float>(overlap.words) - mean;
    squares += delta * delta;
  }
  const float variance = squares / n;
  const float deviation = std::sqrt(variance);
  const float cv = deviation / mean;
  if (mean > 0.0F && cv > 0.7F) {
    findings.push_back({Severity::Medium,
                        "OVERLAP_VARIANCE",
                        fmt::format("Chunk overlap variance high (mean {} tokens, cv {})",
                                    core::format_fixed(mean, 1), core::format_fixed(cv, 2)),
                        {}});
    if (named) {
      findings.back().subjects = overlap_subjects(overlaps, [&](std::size_t words) {
        return std::fabs(static_cast<float>(words) - mean) > deviation;
      });
    }
  }
  const std::uint64_t limit = config.chunk_overlap;
  // value > 2 * limit without overflow
  const auto excessive = [&](std::size_t value) { return value > limit && value - limit > limit; };
  const bool excess = std::any_of(overlaps.begin(), overlaps.end(),
                                  [&](const NeighbourOverlap& o) { return excessive(o.words); });
  if (excess) {
    findings.push_back(
        {Severity::Low, "OVERLAP_EXCESS", "Some chunk overlaps exceed configured overlap*2", {}});
    if (named) findings.back().subjects = overlap_subjects(overlaps, excessive);
  }
}

// Every chunk whose text an earlier chunk already has, noted with that earlier chunk.
report::Subjects duplicate_subjects(const std::vector<chunker::Chunk>& chunks) {
  report::Subjects subjects{"chunk_ids", {}, {}};
  std::unordered_map<std::string_view, const chunker::Chunk*> first_of;
  for (const auto& chunk : chunks) {
    const auto [at, added] = first_of.try_emplace(chunk.text, &chunk);
    if (added) continue;
    subjects.ids.push_back(chunk.id);
    subjects.notes.push_back("same text as " + at->second->id);
  }
  return subjects;
}

// The chunks `keep` selects, each noted with its token count.
template <class Keep>
report::Subjects sized_subjects(const std::vector<chunker::Chunk>& chunks, Keep keep) {
  report::Subjects subjects{"chunk_ids", {}, {}};
  for (const auto& chunk : chunks) {
    if (!keep(chunk)) continue;
    subjects.ids.push_back(chunk.id);
    subjects.notes.push_back(fmt::format("{} tokens", chunk.token_count));
  }
  return subjects;
}

}  // namespace

ChunkStats chunk_stats(const chunker::Corpus& corpus, const config::Config& config) {
  return chunk_stats(corpus.documents.size(), corpus.chunks, config);
}

ChunkStats chunk_stats(std::size_t documents, const std::vector<chunker::Chunk>& chunks,
                       const config::Config& config) {
  ChunkStats stats;
  stats.documents = documents;
  stats.chunks = chunks.size();
  if (chunks.empty()) return stats;

  std::vector<std::uint64_t> counts;
  counts.reserve(chunks.size());
  std::uint64_t sum = 0;
  std::vector<std::string_view> texts;
  texts.reserve(chunks.size());
  for (const auto& chunk : chunks) {
    counts.push_back(chunk.token_count);
    sum += chunk.token_count;
    if (chunk.token_count > config.max_tokens) ++stats.large_chunks;
    if (chunk.token_count < config.min_tokens) ++stats.small_chunks;
    texts.emplace_back(chunk.text);
  }
  // Every chunk but the first of each text is a duplicate. Sorted by length first, most
  // comparisons end there instead of reading the texts.
  std::sort(texts.begin(), texts.end(), [](std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (std::size_t i = 1; i < texts.size(); ++i) {
    if (texts[i] == texts[i - 1]) ++stats.duplicate_chunks;
  }
  std::sort(counts.begin(), counts.end());
  const float n = static_cast<float>(counts.size());
  const float x = n - 1.0F;
  const auto at = [&](float index) { return counts[static_cast<std::size_t>(std::round(index))]; };
  stats.avg_tokens = static_cast<float>(sum) / n;
  stats.min_tokens = counts.front();
  stats.max_tokens = counts.back();
  stats.p50_tokens = at(0.5F * x);
  stats.p95_tokens = at(x * 0.95F);
  return stats;
}

std::uint64_t chunk_ordinal(std::string_view id) {
  constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
  std::size_t hash = id.rfind('#');
  if (hash == std::string_view::npos) return none;
  std::string_view tail = id.substr(hash + 1);
  if (tail.starts_with('+')) tail.remove_prefix(1);
  if (tail.empty() ||
      !std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return none;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), value);
  if (ec != std::errc() || end != tail.data() + tail.size()) return none;
  return value;
}

std::size_t neighbour_overlap(const std::vector<std::string_view>& earlier,
                              const std::vector<std::string_view>& later) {
  std::size_t k = std::min({k_overlap_word_limit, earlier.size(), later.size()});
  for (; k > 0; --k) {
    if (std::equal(earlier.end() - static_cast<std::ptrdiff_t>(k), earlier.end(), later.begin())) {
      return k;
    }
  }
  return 0;
}

bool ends_mid_sentence(std::string_view text) {
  std::string_view trimmed = core::trim_end(text);
  if (trimmed.empty()) return false;
  std::size_t pos = trimmed.size();
  char32_t last = core::prev_code_point(trimmed, pos);
  if (last == '.' || last == '!' || last == '?' || last == U'\u00BB' || last == U'\u201D') {
    return false;
  }
  if (last == ',' || last == ':' || last == ';') return true;

  // Step back over at most the last 200 characters looking for a sentence end.
  pos = trimmed.size();
  for (std::size_t seen = 0; seen < k_sentence_window && pos > 0; ++seen) {
    std::size_t at = pos;
    char32_t cp = core::prev_code_point(trimmed, at);
    if (cp == '.' || cp == '!' || cp == '?') {
      std::size_t next = pos;
      char32_t after = 0;
      do {
        after = core::next_code_point(trimmed, next);
      } while (core::is_white_space(after) && next < trimmed.size());
      return !core::is_uppercase(after);
    }
    pos = at;
  }
  return true;
}

ChunkDiagnostics diagnose_chunks(const chunker::Corpus& corpus, const config::Config& config,
                                 report::Detail detail) {
  ChunkDiagnostics result;
  result.stats = chunk_stats(corpus, config);
  const ChunkStats& stats = result.stats;
  std::vector<Finding>& findings = result.findings;
  const bool named = detail == report::Detail::Ids;

  // The chunks of each kind, by index, gathered only when they are to be named.
  struct Counts {
    std::uint64_t multi_topic = 0;
    std::uint64_t cut = 0;
    std::vector<std::size_t> multi_topic_chunks;
    std::vector<std::size_t> cut_chunks;
  };
  const std::vector<Counts> blocks =
      core::map_blocks<Counts>(corpus.chunks.size(), 4, [&](std::size_t begin, std::size_t end) {
        Counts counts;
        for (std::size_t i = begin; i < end; ++i) {
          const chunker::Chunk& chunk = corpus.chunks[i];
          if (chunk.token_count <= config.min_tokens) continue;
          if (heading_lines(chunk.text) >= 3) {
            ++counts.multi_topic;
            if (named) counts.multi_topic_chunks.push_back(i);
          }
          if (ends_mid_sentence(chunk.text)) {
            ++counts.cut;
            if (named) counts.cut_chunks.push_back(i);
          }
        }
        return counts;
      });
  std::uint64_t multi_topic = 0;
  std::uint64_t cut = 0;
  report::Subjects multi_topic_subjects{"chunk_ids", {}, {}};
  report::Subjects cut_subjects{"chunk_ids", {}, {}};
  for (const Counts& counts : blocks) {
    multi_topic += counts.multi_topic;
    cut += counts.cut;
    for (std::size_t i : counts.multi_topic_chunks) {
      multi_topic_subjects.ids.push_back(corpus.chunks[i].id);
    }
    for (std::size_t i : counts.cut_chunks) cut_subjects.ids.push_back(corpus.chunks[i].id);
  }
  // The subjects `make` gathers, only when they are to be named.
  const auto named_by = [&](auto make) -> std::optional<report::Subjects> {
    if (!named) return std::nullopt;
    return make();
  };
  const auto sized_over = [&](std::uint64_t limit) {
    return [&corpus, limit] {
      return sized_subjects(corpus.chunks, [limit](const chunker::Chunk& chunk) {
        return chunk.token_count > limit;
      });
    };
  };
  const auto sized_under = [&](std::uint64_t limit) {
    return [&corpus, limit] {
      return sized_subjects(corpus.chunks, [limit](const chunker::Chunk& chunk) {
        return chunk.token_count < limit;
      });
    };
  };

  if (stats.large_chunks > 0) {
    findings.push_back(
        {Severity::Medium,
         "OVERSIZED_CHUNK",
         fmt::format("{} chunks exceed max_tokens {}", stats.large_chunks, config.max_tokens),
         {},
         named_by(sized_over(config.max_tokens))});
  }
  if (stats.small_chunks > 0) {
    findings.push_back(
        {Severity::Low,
         "TINY_CHUNK",
         fmt::format("{} chunks below min_tokens {}", stats.small_chunks, config.min_tokens),
         {},
         named_by(sized_under(config.min_tokens))});
  }
  if (multi_topic > 0) {
    findings.push_back(
        {Severity::Medium,
         "MULTI_TOPIC_CHUNK",
         fmt::format("{} chunks contain 3+ headings (possible multi-topic)", multi_topic),
         {},
         named_by([&] { return std::move(multi_topic_subjects); })});
  }
  if (cut > 0) {
    findings.push_back({Severity::Low,
                        "SENTENCE_CUT",
                        fmt::format("{} chunks end mid-sentence (consider overlap/tokens)", cut),
                        {},
                        named_by([&] { return std::move(cut_subjects); })});
  }
  add_overlap_findings(neighbour_overlaps(corpus.chunks), config, detail, findings);
  if (stats.duplicate_chunks > 0) {
    findings.push_back({Severity::Medium,
                        "DUPLICATE_CHUNK",
                        fmt::format("{} duplicate chunks detected", stats.duplicate_chunks),
                        {},
                        named_by([&] { return duplicate_subjects(corpus.chunks); })});
  }
  return result;
}

core::JsonObject to_json(const ChunkStats& stats) {
  core::JsonObject object;
  object.add("documents", stats.documents)
      .add("chunks", stats.chunks)
      .add("avg_tokens", stats.avg_tokens)
      .add("min_tokens", stats.min_tokens)
      .add("max_tokens", stats.max_tokens)
      .add("p50_tokens", stats.p50_tokens)
      .add("p95_tokens", stats.p95_tokens)
      .add("large_chunks", stats.large_chunks)
      .add("small_chunks", stats.small_chunks)
      .add("duplicate_chunks", stats.duplicate_chunks);
  return object;
}

}  // namespace korvane::diagnostics
