/*
 * Scores text chunks against a query and lays out how each score came about. rank_query embeds the
 * corpus chunks and the query, lets rank_embedded choose and order the best top_k, then calls
 * explain_score on each survivor to recompute the parts of its score. rank_embedded only forwards
 * to the single-pass ranker, while keyword_tokens supplies the word sets whose overlap
 * explain_score measures. Nothing is kept between calls.
 */
#include "retrieval/scoring.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "ranking/keyword_runs.hpp"
#include "ranking/ranking_index.hpp"
#include "ranking/score_formula.hpp"
#include "ranking/single_query.hpp"

namespace korvane::retrieval {

std::set<std::string> keyword_tokens(std::string_view text) {
  const std::string lowered = core::to_lower(text);
  std::set<std::string> tokens;
  ranking::for_each_keyword_run(lowered, [&](ranking::KeywordRun run) {
    // Run offsets refer to the lower-cased copy, so the token is cut from that copy and not from
    // the argument.
    if (run.size() >= ranking::k_min_keyword_length) tokens.emplace(lowered, run.begin, run.size());
  });
  return tokens;
}

ScoreExplanation explain_score(std::string_view query_text, const chunker::Chunk& chunk,
                               float similarity) {
  const std::set<std::string> query_tokens = keyword_tokens(query_text);
  const std::set<std::string> chunk_tokens = keyword_tokens(chunk.text);
  // Both sides are sets, so a word repeated in the query or the chunk counts once.
  std::uint64_t overlap = 0;
  for (const std::string& token : query_tokens) overlap += chunk_tokens.count(token);

  ScoreExplanation e;
  e.chunk_id = chunk.id;
  e.similarity = similarity;
  e.keyword_overlap = overlap;
  // The share of query words found in the chunk: 2 of 4 gives 0.5. The floor of 1 makes a query
  // without usable words score 0 instead of dividing by zero.
  e.keyword_overlap_norm = static_cast<float>(overlap) /
                           static_cast<float>(std::max<std::size_t>(query_tokens.size(), 1));
  e.keyword_boost = ranking::keyword_boost(overlap, query_tokens.size());
  // A plain case-insensitive substring test, blind to word borders: the query "cat" matches a
  // chunk containing "concatenate".
  e.phrase_match = core::to_lower(chunk.text).find(core::to_lower(query_text)) != std::string::npos;
  e.phrase_boost = ranking::phrase_boost(e.phrase_match);
  e.token_count = chunk.token_count;
  e.metadata_boost = 0.0F;
  e.length_penalty = ranking::length_penalty(chunk.token_count);
  // The metadata boost is reported but is no part of the blended total.
  e.total_score =
      ranking::blended_total(e.similarity, e.keyword_boost, e.phrase_boost, e.length_penalty);
  return e;
}

std::vector<ScoredChunk> rank_embedded(const std::vector<embeddings::ChunkVector>& chunk_vectors,
                                       const ChunksById& chunks, std::string_view query_text,
                                       std::span<const float> query_vector, std::uint64_t top_k) {
  return ranking::rank_single_query(chunk_vectors, chunks, query_text, query_vector, top_k);
}

std::vector<RankedResult> rank_query(const chunker::Corpus& corpus, embeddings::Embedder& embedder,
                                     std::string_view query_text, const config::Config& config) {
  const std::vector<embeddings::ChunkVector> chunk_vectors =
      embeddings::embed_chunks(corpus.chunks, embedder, config);
  const ChunksById by_id = chunks_by_id(corpus.chunks);
  const std::string_view texts[] = {query_text};
  std::vector<embeddings::Vector> query_vectors = embedder.embed_batch(texts);
  // An embedder that returns no vectors leaves the query vector empty; front() must not be called
  // then.
  const embeddings::Vector query_vector =
      query_vectors.empty() ? embeddings::Vector{} : std::move(query_vectors.front());

  const std::vector<ScoredChunk> ranked =
      rank_embedded(chunk_vectors, by_id, query_text, query_vector, config.top_k);

  // Keys and pointers borrow from chunk_vectors, which has to stay unchanged while this map is in
  // use. If an id occurs twice, the later vector wins.
  std::unordered_map<std::string_view, const embeddings::Vector*> vector_of;
  vector_of.reserve(chunk_vectors.size());
  for (const auto& pair : chunk_vectors) vector_of.insert_or_assign(pair.chunk_id, &pair.vector);

  std::vector<RankedResult> results;
  results.reserve(ranked.size());
  for (const ScoredChunk& candidate : ranked) {
    // at() throws std::out_of_range if a ranked id has no chunk in the corpus.
    const chunker::Chunk& chunk = *by_id.at(candidate.chunk_id);
    const auto vector = vector_of.find(candidate.chunk_id);
    const float similarity =
        vector == vector_of.end() ? 0.0F : cosine_similarity(query_vector, *vector->second);
    // The score comes from the ranker, whereas the explanation's total is computed separately by
    // explain_score.
    results.push_back({candidate.rank, candidate.chunk_id, chunk.doc_id, candidate.score,
                       explain_score(query_text, chunk, similarity)});
  }
  return results;
}

}  // namespace korvane::retrieval
