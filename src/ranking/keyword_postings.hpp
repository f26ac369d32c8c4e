#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ranking/token_interner.hpp"

namespace korvane::ranking {

// Keyword token -> the slots holding it, ascending, for the slots (chunks) of an index; with
// the tokens in byte order and in reversed byte order, to find those with a given start or end.
class KeywordPostings {
 public:
  // The distinct tokens of consecutive slots, in the block's own ids, read on one thread.
  // Postings are filled from blocks once every list's length is known, so no list grows by
  // copying, and telling a repeat within a slot apart reads a small array instead of the far
  // end of a list.
  class Block {
   public:
    // `bytes`: the length of the slots' texts, from which their tokens are estimated.
    Block(std::uint32_t first_slot, std::size_t slots, std::size_t bytes);
    // Called for every token of every chunk, so defined here, inline.
    // The block id of a token, added when new.
    std::uint32_t intern(std::string_view token, std::size_t hash) {
      const std::uint32_t id = tokens_.intern(token, hash);
      if (id == slots_with_.size()) {
        slots_with_.push_back(0);
        last_slot_.push_back(TokenInterner::k_none);
      }
      return id;
    }
    // The same for a token of another interner, remembered by its id there.
    std::uint32_t intern(const TokenInterner& other, std::uint32_t other_id) {
      if (other_ids_.size() != other.size()) other_ids_.assign(other.size(), TokenInterner::k_none);
      std::uint32_t& id = other_ids_[other_id];
      if (id == TokenInterner::k_none) id = intern(other.token(other_id), other.hash(other_id));
      return id;
    }
    // Counts the token for `slot` (the block's current one), once however often it occurs.
    void add(std::uint32_t slot, std::uint32_t id) {
      if (last_slot_[id] == slot) return;
      last_slot_[id] = slot;
      ++slots_with_[id];
      slot_tokens_.push_back(id);
    }
    void end_slot() { slot_ends_.push_back(slot_tokens_.size()); }
    // Frees what only reading needs, once the block's slots are all read.
    void close();

   private:
    friend class KeywordPostings;
    std::uint32_t first_slot_ = 0;
    TokenInterner tokens_;
    std::vector<std::uint32_t> slot_tokens_;  // each slot's distinct tokens, slot after slot
    std::vector<std::size_t> slot_ends_;      // per slot of the block, its end in slot_tokens_
    std::vector<std::uint32_t> slots_with_;   // block token id -> slots holding it
    std::vector<std::uint32_t> last_slot_;    // block token id -> the last slot that held it
    std::vector<std::uint32_t> other_ids_;    // token id of the other interner -> block id
    // From merge: block token id -> our id, and where the block's part of its list starts.
    std::vector<std::uint32_t> ours_;
    std::vector<std::uint32_t> part_begins_;
  };

  // Blocks come to merge in slot order, as they are read; once all have, fill takes them all.
  void merge(Block& block);
  void fill(std::vector<Block>& blocks, std::size_t slot_count);

  const TokenInterner& tokens() const { return tokens_; }
  const std::vector<std::uint32_t>& slots_with(std::uint32_t id) const { return postings_[id]; }

  // Per slot, how many of the distinct `query_tokens` it holds, in `overlap`, less the
  // returned count: counts wrap around below zero for common tokens, and adding the returned
  // count brings every slot back to its true count.
  std::uint32_t count_overlap(std::span<const std::string_view> query_tokens,
                              std::vector<std::uint32_t>& overlap) const;

  // Visits the ids of the tokens starting with `run` (or ending with it, for `suffix`), which
  // are one range of the matching order; stops when visit returns false.
  template <class Visit>
  void for_each_token_with_edge(std::string_view run, bool suffix, Visit&& visit) const;

 private:
  void build_token_orders();
  void build_complements(std::size_t slot_count);
  // The tokens' order read from their last byte to their first.
  static bool reversed_less(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
  }

  TokenInterner tokens_;
  std::vector<std::uint32_t> lengths_;                // while merging: token id -> slots
  std::vector<std::vector<std::uint32_t>> postings_;  // token id -> slots, ascending
  // For tokens in more than half of the slots: token id -> the slots without it, ascending.
  // Counting a common query token as "one everywhere, minus one where absent" touches far
  // fewer slots than its postings.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> complements_;
  std::vector<std::uint32_t> by_prefix_;  // token ids in byte order of the token
  std::vector<std::uint32_t> by_suffix_;  // token ids in byte order of the reversed token
};

template <class Visit>
void KeywordPostings::for_each_token_with_edge(std::string_view run, bool suffix,
                                               Visit&& visit) const {
  const std::vector<std::uint32_t>& order = suffix ? by_suffix_ : by_prefix_;
  auto it = std::partition_point(order.begin(), order.end(), [&](std::uint32_t id) {
    const std::string_view token = tokens_.token(id);
    return suffix ? reversed_less(token, run) : token < run;
  });
  for (; it != order.end(); ++it) {
    const std::string_view token = tokens_.token(*it);
    if (suffix ? !token.ends_with(run) : !token.starts_with(run)) return;
    if (!visit(*it)) return;
  }
}

}  // namespace korvane::ranking
