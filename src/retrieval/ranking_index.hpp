#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "embeddings/embedding_cache.hpp"
#include "retrieval/line_keywords.hpp"
#include "retrieval/scoring.hpp"
#include "retrieval/token_interner.hpp"

namespace korvane::retrieval {

// Everything about the chunks that does not depend on the query, computed once per run so
// that ranking many queries costs one pass over the vectors per query: lower-cased texts,
// keyword postings, vector norms and length penalties. Scores and order are exactly those of
// explain_score and the stable sort of rank_embedded.
//
// The chunks, and chunk vectors passed by reference, must outlive the index.
class RankingIndex {
 public:
  RankingIndex(const std::vector<embeddings::ChunkVector>& chunk_vectors, const ChunksById& chunks);
  // The same, owning the vectors: those held dimension-major are then freed. Chunks cut from
  // the documents of `known_lines` take their keyword runs from there when it holds them.
  RankingIndex(std::vector<embeddings::ChunkVector>&& chunk_vectors, const ChunksById& chunks,
               const LineKeywords* known_lines = nullptr);

  // What ranking one query writes, reused between queries. Threads ranking at the same time
  // each need their own; the index itself is then only read.
  struct Scratch {
    std::vector<std::uint32_t> overlap;
    std::vector<std::uint32_t> checked_stamp;
    std::vector<std::uint32_t> matched_stamp;
    // Slots holding a token longer than the query's first (last) run that ends (starts) with it.
    std::vector<std::uint32_t> longer_first;
    std::vector<std::uint32_t> longer_last;
    std::uint32_t stamp = 0;
    bool all_match = false;
    std::vector<float> qq_prefix;  // qq over the first n elements, for each n
    std::vector<float> sqrt_qq_prefix;
    std::vector<float> dots;
    std::vector<std::uint32_t> nonzero;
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
  std::vector<ScoredChunk> rank(std::string_view query_text, std::span<const float> query_vector,
                                std::uint64_t top_k, Scratch& work,
                                const std::vector<std::uint32_t>* lines_with_query = nullptr) const;

  // Number of ranked candidates (chunk vectors whose chunk is known).
  std::size_t size() const { return slots_.size(); }

 private:
  struct Slot {
    const chunker::Chunk* chunk;
    std::span<const float> vector;
    float cc;       // sum of squares over the whole vector, in element order
    bool columnar;  // held in columns_; `vector` may then be freed
  };

  void add_slots(const std::vector<embeddings::ChunkVector>& chunk_vectors,
                 const ChunksById& chunks);
  struct TextBlock;
  class SlotRuns;
  // Keyword postings, pair sets and lower-cased texts.
  void build_texts(const LineKeywords* known_lines);
  void index_text(std::uint32_t slot, std::string& ascii_lowered, TextBlock& block);
  bool index_known_lines(std::uint32_t slot, const LineKeywords& known_lines, TextBlock& block);
  void merge_tokens(TextBlock& block, std::vector<std::uint32_t>& lengths);
  void fill_postings(std::vector<TextBlock>& blocks, const std::vector<std::uint32_t>& lengths);
  void index_whole_lines(std::size_t line_count,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& slot_lines);

  void build_columns();
  void build_token_orders();
  void build_complements();
  template <class Visit>
  void for_each_token_with_edge(std::string_view run, bool suffix, Visit&& visit) const;
  void compute_dots(std::span<const float> query, Scratch& work) const;
  void dense_dot(std::uint32_t slot, std::span<const float> query, Scratch& work) const;
  float similarity(std::uint32_t slot, std::size_t query_size, const Scratch& work) const;
  void score_slots(std::size_t query_size, std::span<const float> boosts, std::uint32_t everywhere,
                   Scratch& work) const;
  struct PhrasePairs;
  PhrasePairs phrase_pairs(std::string_view lowered_query, Scratch& work) const;
  void mark_phrase_matches(std::string_view lowered_query,
                           const std::vector<std::uint32_t>* lines_with_query, Scratch& work) const;
  void check_phrase(std::uint32_t slot, std::string_view lowered_query, Scratch& work) const;

  std::vector<Slot> slots_;
  // Per slot, apart from the rest since every query reads them for every slot.
  std::vector<float> sqrt_cc_;
  std::vector<float> length_penalty_;
  std::vector<embeddings::ChunkVector> owned_;
  // Lower-cased texts, kept only where lower-casing is more than ASCII A-Z to a-z; the other
  // slots are lower-cased again when checked, which the candidate filters keep rare.
  std::vector<std::string> lowered_;         // per slot, empty when ascii_lowered_
  std::vector<std::uint8_t> ascii_lowered_;  // per slot
  // Per slot, a 1024-bit set of hashed pairs of consecutive ASCII alphanumeric runs of the
  // lower-cased text (runs keyed by the hash of their bytes, or by the one character): a chunk
  // containing the query has every pair of adjacent runs that lie inside the query.
  static constexpr std::size_t k_pair_words = 16;
  std::vector<std::uint64_t> pair_bits_;
  TokenInterner tokens_;
  std::vector<std::vector<std::uint32_t>> postings_;  // token id -> slots, ascending
  // For tokens in more than half of the chunks: token id -> the slots without it, ascending.
  // Counting a common query token as "one everywhere, minus one where absent" touches far
  // fewer slots than its postings.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> complements_;
  std::vector<std::uint32_t> by_prefix_;  // token ids in byte order of the token
  std::vector<std::uint32_t> by_suffix_;  // token ids in byte order of the reversed token
  // Slots whose text is whole known lines (1, else 0; empty without known lines), and the
  // slots holding each known line: line_slots_[line_slot_begins_[line], ...[line + 1]).
  std::vector<std::uint8_t> whole_lines_;
  std::vector<std::size_t> line_slot_begins_;
  std::vector<std::uint32_t> line_slots_;

  // The vectors of the most common length with only finite elements, stored dimension-major
  // (element j of every slot side by side, slot s at j * stride_ + s, zero for other slots):
  // zero query elements can then be skipped exactly, and each element is applied to many
  // chunks at once. The other slots are in dense_slots_ and take the per-pair loop.
  std::size_t column_dim_ = 0;
  std::size_t stride_ = 0;
  std::vector<float> columns_;
  std::vector<std::uint32_t> dense_slots_;

  Scratch scratch_;  // for rank without a scratch of the caller
};

}  // namespace korvane::retrieval
