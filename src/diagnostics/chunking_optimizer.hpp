#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "config/config.hpp"
#include "core/json.hpp"
#include "embeddings/embedder.hpp"

namespace korvane::diagnostics {

// One evaluated (chunk_size, chunk_overlap) pair.
struct Candidate {
  std::uint64_t chunk_size = 0;
  std::uint64_t chunk_overlap = 0;
  float score = 0.0F;
  float avg_top1_similarity = 0.0F;
  std::uint64_t low_similarity_queries = 0;
  std::uint64_t no_match_queries = 0;
  std::uint64_t expectation_failures = 0;
  float dominant_rate = 0.0F;
  std::uint64_t documents = 0;
  std::uint64_t chunks = 0;
  std::uint64_t large_chunks = 0;
  std::uint64_t small_chunks = 0;
};

// The grid to search; both lists in any order, with repeats.
struct ChunkingGrid {
  std::vector<std::uint64_t> chunk_sizes;
  std::vector<std::uint64_t> chunk_overlaps;
};

struct OptimizationResult {
  std::vector<Candidate> candidates;  // ranked, best first
  std::uint64_t skipped = 0;          // pairs whose overlap is not below the size
};

// Rejects an empty size or overlap list, in that order.
void validate_grid(const ChunkingGrid& grid);

// Evaluates every pair of the sorted, de-duplicated lists whose overlap is below its size,
// each as a full simulation of the query set with the pair in `config`, and ranks them. The
// documents, the query vectors and the embedding cache are loaded once and shared; the first
// error of any candidate ends the search.
OptimizationResult optimize_chunking(const std::filesystem::path& docs,
                                     const std::filesystem::path& queries, ChunkingGrid grid,
                                     const config::Config& config, embeddings::Embedder& embedder);

// The fixed formula over a candidate's counts, in single precision and in this order: top-1
// similarity x 100, less 2 per weak query, 4 per no-match query, 5 per failed expectation, the
// share of badly sized chunks x 10 and 40 x the top-1 share above dominant_threshold.
float candidate_score(const Candidate& candidate, float dominant_threshold);

// Best first: score (total order, descending), then fewer expectation failures, no-match and
// weak queries, then the smaller chunk size and overlap.
void rank_candidates(std::vector<Candidate>& candidates);

core::JsonObject to_json(const Candidate& candidate);

}  // namespace korvane::diagnostics
