#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane::ranking {

// The score of one chunk for one query, defined once. The plain scorer behind explain and
// the ranking index, one slot at a time or eight lanes at a time, all call these, so every
// ranking adds the same floats in the same order. The templates take a float or a vector of
// float lanes.

inline constexpr float k_keyword_weight = 0.15F;
inline constexpr float k_phrase_boost = 0.08F;
inline constexpr float k_penalty_start = 800.0F;  // tokens
inline constexpr float k_penalty_cap = 0.3F;

// `x` where it is finite, else 0: x - x is 0 exactly when x is finite.
template <class T>
T finite_or_zero(T x) {
  return (x - x) == 0.0F ? x : T{};
}

// The cosine from a dot product and the square roots of both sums of squares; 0 where either
// norm is zero or the quotient is not finite.
template <class T>
T cosine_from_parts(T dot, T sqrt_chunk_squares, T sqrt_query_squares) {
  return finite_or_zero(dot / (sqrt_chunk_squares * sqrt_query_squares));
}

// The cosine over the common prefix of both vectors, its sums in element order; 0 for empty,
// zero or non-finite cases. The index's columns add the same floats in the same order.
inline float cosine_similarity(std::span<const float> query, std::span<const float> chunk) {
  const std::size_t n = std::min(query.size(), chunk.size());
  if (n == 0) return 0.0F;
  float dot = 0.0F;
  float qq = 0.0F;
  float cc = 0.0F;
  for (std::size_t i = 0; i < n; ++i) {
    dot += query[i] * chunk[i];
    qq += query[i] * query[i];
    cc += chunk[i] * chunk[i];
  }
  return cosine_from_parts(dot, std::sqrt(cc), std::sqrt(qq));
}

// A chunk that shares `overlap` of the query's `query_keywords` distinct keywords:
// overlap / max(query_keywords, 1), weighted and capped at the weight.
inline float keyword_boost(std::size_t overlap, std::size_t query_keywords) {
  const float norm =
      static_cast<float>(overlap) / static_cast<float>(std::max<std::size_t>(query_keywords, 1));
  return std::min(norm * k_keyword_weight, k_keyword_weight);
}

inline float phrase_boost(bool phrase_match) { return phrase_match ? k_phrase_boost : 0.0F; }

// 0 up to 800 tokens, then (tokens - 800) / 800 capped at 0.3.
inline float length_penalty(std::uint64_t token_count) {
  if (token_count <= 800) return 0.0F;
  const auto tokens = static_cast<float>(token_count);
  return std::min((tokens - k_penalty_start) / k_penalty_start, k_penalty_cap);
}

// The blended total, in this order of operations.
template <class T>
T blended_total(T similarity, T keyword_boost, T phrase_boost, T length_penalty) {
  return ((similarity + keyword_boost) + phrase_boost) - length_penalty;
}

}  // namespace korvane::ranking
