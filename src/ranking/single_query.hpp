#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "embeddings/embedding_cache.hpp"
#include "ranking/ranking_index.hpp"

namespace korvane::ranking {

// The best top_k candidates for one query, exactly as a RankingIndex over the same vectors
// ranks them, in one pass and with no index: each pair by the plain score formula. Ranking one
// query this way costs a fraction of building the index and holds one score per chunk.
std::vector<ScoredChunk> rank_single_query(
    const std::vector<embeddings::ChunkVector>& chunk_vectors, const ChunksById& chunks,
    std::string_view query_text, std::span<const float> query_vector, std::uint64_t top_k);

}  // namespace korvane::ranking
