#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chunker/chunk.hpp"
#include "embeddings/embedding_cache.hpp"
#include "ranking/keyword_postings.hpp"
#include "ranking/line_keywords.hpp"
#include "ranking/phrase_filter.hpp"
#include "ranking/vector_columns.hpp"

namespace korvane::ranking {

// One ranked candidate of a query.
struct ScoredChunk {
  std::string chunk_id;
  std::uint64_t rank = 0;
  float score = 0.0F;
};

// Chunk id -> chunk, built once per run; with duplicate ids the later chunk wins. The keys
// are the chunks' own ids: the chunks must outlive the map.
using ChunksById = std::unordered_map<std::string_view, const chunker::Chunk*>;
ChunksById chunks_by_id(const std::vector<chunker::Chunk>& chunks);

// Everything about the chunks that does not depend on the query, computed once per run so
// that ranking many queries costs one pass over the vectors per query: the vectors laid out
// in columns, keyword postings, the phrase filter and length penalties. Scores and order are
// exactly those of the plain score formula and a stable sort by score.
//
// The chunks, and chunk vectors passed by reference, must outlive the index.
class RankingIndex {
 public:
  RankingIndex(const std::vector<embeddings::ChunkVector>& chunk_vectors, const ChunksById& chunks);
  // The same, owning the vectors: those held in columns are then freed.
  RankingIndex(std::vector<embeddings::ChunkVector>&& chunk_vectors, const ChunksById& chunks);
  // The same for chunks cut from the documents of `known_lines`, which take their keyword runs
  // from there when it holds them. The known lines must outlive the index.
  RankingIndex(std::vector<embeddings::ChunkVector>&& chunk_vectors, const ChunksById& chunks,
               const LineKeywords& known_lines);
  RankingIndex(const RankingIndex&) = delete;
  RankingIndex& operator=(const RankingIndex&) = delete;

  // What ranking one query writes, reused between queries. Threads ranking at the same time
  // each need their own; the index itself is then only read.
  struct Scratch {
    std::vector<std::uint32_t> overlap;
    PhraseFilter::Marks phrase;
    VectorColumns::Work vectors;
    std::vector<float> similarities;
    std::vector<float> scores;
    std::vector<std::int32_t> keys;
    std::vector<std::uint32_t> order;
  };

  // The best top_k candidates for one query, ranked from 1.
  std::vector<ScoredChunk> rank(std::string_view query_text, std::span<const float> query_vector,
                                std::uint64_t top_k) {
    return rank(query_text, query_vector, top_k, scratch_);
  }
  // The same with the caller's scratch: safe from several threads at once. `lines_with_query`,
  // when given, are the known lines containing the lower-cased query
  // (LineKeywords::lines_containing): they decide its phrase match in chunks of whole lines.
  std::vector<ScoredChunk> rank(
      std::string_view query_text, std::span<const float> query_vector, std::uint64_t top_k,
      Scratch& work,
      std::optional<std::span<const std::uint32_t>> lines_with_query = std::nullopt) const;

  // Number of ranked candidates (chunk vectors whose chunk is known).
  std::size_t size() const { return chunks_.size(); }

 private:
  void place_vectors(const std::vector<embeddings::ChunkVector>& chunk_vectors,
                     const ChunksById& chunks);
  void free_column_vectors();
  void index_texts(const LineKeywords* known_lines);
  void read_text(std::uint32_t slot, std::string& ascii_lowered, KeywordPostings::Block& block);
  bool read_known_lines(std::uint32_t slot, const LineKeywords& known_lines,
                        KeywordPostings::Block& block);
  void score_slots(std::span<const float> boosts, std::uint32_t everywhere, Scratch& work) const;

  std::vector<embeddings::ChunkVector> owned_;
  // Per slot: the ranked chunk vectors in their order, each with a known chunk.
  std::vector<const chunker::Chunk*> chunks_;
  std::vector<float> length_penalty_;
  VectorColumns vectors_;
  KeywordPostings postings_;
  PhraseFilter phrases_;

  Scratch scratch_;  // for rank without a scratch of the caller
};

}  // namespace korvane::ranking
