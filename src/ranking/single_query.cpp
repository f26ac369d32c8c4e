#include "ranking/single_query.hpp"

#include <algorithm>
#include <string>

#include "core/lanes.hpp"
#include "core/parallel.hpp"
#include "core/text.hpp"
#include "ranking/keyword_runs.hpp"
#include "ranking/score_formula.hpp"
#include "ranking/top_k.hpp"

namespace korvane::ranking {

namespace {

// The query's distinct keywords and its lower-cased text, read once.
struct Query {
  std::string lowered;
  std::vector<std::string_view> keywords;  // sorted, distinct
};

Query read_query(std::string_view text) {
  Query query{core::to_lower(text), {}};
  for_each_keyword_run(query.lowered, [&](KeywordRun run) {
    if (run.size() >= k_min_keyword_length) {
      query.keywords.emplace_back(query.lowered.data() + run.begin, run.size());
    }
  });
  std::sort(query.keywords.begin(), query.keywords.end());
  query.keywords.erase(std::unique(query.keywords.begin(), query.keywords.end()),
                       query.keywords.end());
  return query;
}

// Whether `keyword` is one of the keyword runs of `lowered`: it occurs with no ASCII letter or
// digit on either side.
bool holds_run(std::string_view lowered, std::string_view keyword) {
  for (std::size_t at = lowered.find(keyword); at != std::string_view::npos;
       at = lowered.find(keyword, at + 1)) {
    const std::size_t end = at + keyword.size();
    if ((at == 0 || !is_ascii_alnum(lowered[at - 1])) &&
        (end == lowered.size() || !is_ascii_alnum(lowered[end]))) {
      return true;
    }
  }
  return false;
}

float score(const Query& query, std::span<const float> query_vector, const chunker::Chunk& chunk,
            std::span<const float> chunk_vector) {
  std::string lowered;
  // For ASCII text to_lower is exactly the A-Z mapping.
  if (!core::ascii_lower_into(chunk.text, lowered)) lowered = core::to_lower(chunk.text);

  // A few searches for the query's keywords read the text faster than tokenising it.
  std::size_t overlap = 0;
  for (const std::string_view keyword : query.keywords) overlap += holds_run(lowered, keyword);
  const bool phrase = core::contains(lowered, query.lowered);
  return blended_total(cosine_similarity(query_vector, chunk_vector),
                       keyword_boost(overlap, query.keywords.size()), phrase_boost(phrase),
                       length_penalty(chunk.token_count));
}

}  // namespace

std::vector<ScoredChunk> rank_single_query(
    const std::vector<embeddings::ChunkVector>& chunk_vectors, const ChunksById& chunks,
    std::string_view query_text, std::span<const float> query_vector, std::uint64_t top_k) {
  // The index's slots: the chunk vectors in order, those of a known chunk.
  std::vector<const chunker::Chunk*> found(chunk_vectors.size(), nullptr);
  core::parallel_for(chunk_vectors.size(), [&](std::size_t i) {
    const auto chunk = chunks.find(chunk_vectors[i].chunk_id);
    if (chunk != chunks.end()) found[i] = chunk->second;
  });
  std::vector<std::uint32_t> vector_of_slot;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i] != nullptr) vector_of_slot.push_back(static_cast<std::uint32_t>(i));
  }

  const Query query = read_query(query_text);
  std::vector<float> scores(vector_of_slot.size());
  core::parallel_for(vector_of_slot.size(), [&](std::size_t slot) {
    const std::uint32_t i = vector_of_slot[slot];
    scores[slot] = score(query, query_vector, *found[i], chunk_vectors[i].vector);
  });

  std::vector<std::int32_t> keys(scores.size());
  for (std::size_t slot = 0; slot < scores.size(); ++slot) {
    keys[slot] = core::total_order_key(scores[slot]);
  }
  const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(top_k, scores.size()));
  std::vector<std::uint32_t> order;
  select_top(keys, keep, order);
  std::vector<ScoredChunk> ranked;
  ranked.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::uint32_t slot = order[i];
    ranked.push_back({found[vector_of_slot[slot]]->id, i + 1, scores[slot]});
  }
  return ranked;
}

}  // namespace korvane::ranking
