#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chunker/chunk.hpp"
#include "config/config.hpp"
#include "embeddings/embedder.hpp"
#include "embeddings/embedding_cache.hpp"
#include "ranking/ranking_index.hpp"
#include "ranking/score_formula.hpp"

namespace korvane::retrieval {

// Every component of one chunk's score for one query.
struct ScoreExplanation {
  std::string chunk_id;
  float similarity = 0.0F;
  std::uint64_t keyword_overlap = 0;
  float keyword_overlap_norm = 0.0F;
  float keyword_boost = 0.0F;
  bool phrase_match = false;
  float phrase_boost = 0.0F;
  std::uint64_t token_count = 0;
  float metadata_boost = 0.0F;
  float length_penalty = 0.0F;
  float total_score = 0.0F;
};

using ranking::chunks_by_id;
using ranking::ChunksById;
using ranking::cosine_similarity;
using ranking::ScoredChunk;

// One ranked candidate of rank_query, with its explanation.
struct RankedResult {
  std::uint64_t rank = 0;
  std::string chunk_id;
  std::string doc_id;
  float score = 0.0F;
  ScoreExplanation explanation;
};

// Distinct lower-cased ASCII alphanumeric pieces of at least two characters.
std::set<std::string> keyword_tokens(std::string_view text);
// Every component of one chunk's score for one query.
ScoreExplanation explain_score(std::string_view query_text, const chunker::Chunk& chunk,
                               float similarity);

// Ranks the chunk vectors against one query vector and keeps the best top_k, in one pass with
// no index; to rank many queries build a RankingIndex once.
std::vector<ScoredChunk> rank_embedded(const std::vector<embeddings::ChunkVector>& chunk_vectors,
                                       const ChunksById& chunks, std::string_view query_text,
                                       std::span<const float> query_vector, std::uint64_t top_k);

// Embeds the corpus (through the cache) and the query, ranks, and explains each result.
std::vector<RankedResult> rank_query(const chunker::Corpus& corpus, embeddings::Embedder& embedder,
                                     std::string_view query_text, const config::Config& config);

}  // namespace korvane::retrieval
