#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chunker/chunk.hpp"
#include "embeddings/embedding_cache.hpp"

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

// One ranked candidate of rank_embedded.
struct ScoredChunk {
  std::string chunk_id;
  std::uint64_t rank = 0;
  float score = 0.0F;
};

// One ranked candidate of rank_query, with its explanation.
struct RankedResult {
  std::uint64_t rank = 0;
  std::string chunk_id;
  std::string doc_id;
  float score = 0.0F;
  ScoreExplanation explanation;
};

// The interface is completed by the scoring module: keyword_tokens, cosine_similarity,
// explain_score, rank_embedded (through a per-run ranking index) and rank_query.

}  // namespace korvane::retrieval
