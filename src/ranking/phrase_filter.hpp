#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ranking/keyword_postings.hpp"

namespace korvane::ranking {

// Which slots' lower-cased texts contain a lower-cased query: the phrase match. Few slots are
// checked exactly; the others are ruled out by the keyword postings, by sets of the pairs of
// adjacent runs in each text, and, for texts of whole known lines, by the lines containing the
// query.
class PhraseFilter {
 public:
  PhraseFilter() = default;
  // `texts`: the slots' texts, which must outlive this.
  explicit PhraseFilter(std::vector<std::string_view> texts);

  // Per slot, a 1024-bit set of hashed pairs of consecutive ASCII alphanumeric runs of the
  // lower-cased text (runs keyed by the hash of their bytes, or by the one character): a text
  // containing the query has every pair of adjacent runs that lie inside the query.
  static constexpr std::size_t k_pair_words = 16;

  // Adds the runs of one slot's lower-cased text, in order, to its pair set.
  class PairWriter {
   public:
    explicit PairWriter(std::uint64_t* bits) : bits_(bits) {}
    void keyword(std::size_t hash) { pair_with(hash); }  // TokenInterner::hash_of the run
    // A run of one character: its key is the character, with bit 32 set.
    void single(char c) { pair_with(single_key(c)); }

    static std::uint64_t single_key(char c) {
      return (std::uint64_t{1} << 32) | static_cast<unsigned char>(c);
    }
    // Which of a pair set's bits stands for the pair of runs with these keys.
    static std::size_t pair_bit(std::uint64_t first, std::uint64_t second) {
      return ((first * 0x9E3779B97F4A7C15ULL + second) * 0xC2B2AE3D27D4EB4FULL) >> 54;
    }
    static void set_pair(std::uint64_t* bits, std::uint64_t first, std::uint64_t second) {
      const std::size_t bit = pair_bit(first, second);
      bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }

   private:
    void pair_with(std::uint64_t key) {
      if (has_previous_) set_pair(bits_, previous_, key);
      previous_ = key;
      has_previous_ = true;
    }
    std::uint64_t* bits_;
    std::uint64_t previous_ = 0;
    bool has_previous_ = false;
  };
  PairWriter pair_writer(std::uint32_t slot) {
    return PairWriter(pair_bits_.data() + std::size_t{slot} * k_pair_words);
  }
  // Keeps a slot's lower-cased text: one whose lower-casing is more than A-Z to a-z, which
  // would otherwise be lower-cased again whenever checked.
  void keep_lowered(std::uint32_t slot, std::string lowered);
  // Per slot, the known lines [first, end) that make up its text exactly (first == end when
  // they do not); numbered below line_count.
  void index_whole_lines(std::size_t line_count,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& slot_lines);

  // What marking one query writes, reused between queries; stamps tell this query's marks.
  struct Marks {
    std::vector<std::uint32_t> checked;
    std::vector<std::uint32_t> matched;
    // Slots holding a token longer than the query's first (last) run that ends (starts) with it.
    std::vector<std::uint32_t> longer_first;
    std::vector<std::uint32_t> longer_last;
    std::uint32_t stamp = 0;
    bool all_match = false;

    bool matched_at(std::uint32_t slot) const { return all_match || matched[slot] == stamp; }
  };

  // Marks the slots whose lower-cased text contains `lowered_query`. `lines_with_query`, when
  // given, are the known lines containing it (LineKeywords::lines_containing): they decide the
  // slots of whole lines.
  void mark_matches(std::string_view lowered_query,
                    std::optional<std::span<const std::uint32_t>> lines_with_query,
                    const KeywordPostings& postings, Marks& marks) const;

 private:
  struct QueryPairs;
  QueryPairs query_pairs(std::string_view lowered_query, const KeywordPostings& postings,
                         Marks& marks) const;
  void check(std::uint32_t slot, std::string_view lowered_query, Marks& marks) const;

  std::vector<std::string_view> texts_;
  std::vector<std::uint64_t> pair_bits_;
  std::vector<std::string> lowered_;         // per slot, empty when ascii_lowered_
  std::vector<std::uint8_t> ascii_lowered_;  // per slot: its lower-casing is A-Z to a-z
  // Slots whose text is whole known lines (1, else 0; empty without known lines), and the
  // slots holding each known line: line_slots_[line_slot_begins_[line], ...[line + 1]).
  std::vector<std::uint8_t> whole_lines_;
  std::vector<std::size_t> line_slot_begins_;
  std::vector<std::uint32_t> line_slots_;
};

}  // namespace korvane::ranking
