#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "chunker/chunk.hpp"
#include "config/config.hpp"
#include "core/json.hpp"
#include "report/finding.hpp"

namespace korvane::diagnostics {

// Token-count statistics of a corpus's chunks (the chunk_stats report section).
struct ChunkStats {
  std::uint64_t documents = 0;
  std::uint64_t chunks = 0;
  float avg_tokens = 0.0F;
  std::uint64_t min_tokens = 0;
  std::uint64_t max_tokens = 0;
  std::uint64_t p50_tokens = 0;
  std::uint64_t p95_tokens = 0;
  std::uint64_t large_chunks = 0;
  std::uint64_t small_chunks = 0;
  std::uint64_t duplicate_chunks = 0;
};

struct ChunkDiagnostics {
  ChunkStats stats;
  std::vector<report::Finding> findings;
};

// The token-count statistics alone, without the findings.
ChunkStats chunk_stats(const chunker::Corpus& corpus, const config::Config& config);
// The same for chunks of `documents` documents held apart from their corpus.
ChunkStats chunk_stats(std::size_t documents, const std::vector<chunker::Chunk>& chunks,
                       const config::Config& config);

// Size, coherence, overlap and duplicate findings for a corpus's chunks, in a fixed order;
// under Detail::Ids each names its chunks (for OVERLAP_VARIANCE, the later chunk of each pair
// whose overlap lies more than a standard deviation from the mean).
ChunkDiagnostics diagnose_chunks(const chunker::Corpus& corpus, const config::Config& config,
                                 report::Detail detail = report::Detail::Summary);

// The chunk_stats object, keys in field order.
core::JsonObject to_json(const ChunkStats& stats);

// Whether a chunk's text stops in the middle of a sentence (ignoring the token threshold).
bool ends_mid_sentence(std::string_view text);

// The number after the last "#" of a chunk id; the largest value when there is none.
std::uint64_t chunk_ordinal(std::string_view id);

// How many leading words of `later` repeat the trailing words of `earlier` (at most 200).
std::size_t neighbour_overlap(const std::vector<std::string_view>& earlier,
                              const std::vector<std::string_view>& later);

}  // namespace korvane::diagnostics
