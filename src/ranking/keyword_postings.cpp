#include "ranking/keyword_postings.hpp"

#include <numeric>

#include "core/parallel.hpp"

namespace korvane::ranking {

KeywordPostings::Block::Block(std::uint32_t first_slot, std::size_t slots, std::size_t bytes)
    : first_slot_(first_slot) {
  // Text holds about one distinct token a slot in eight bytes, so the list seldom grows by
  // copying. The worst case (a token in every three bytes) is not reserved: freed memory is
  // kept for reuse (core::keep_freed_memory), so a reservation lands on pages that are
  // already resident and counts in full.
  slot_tokens_.reserve(bytes / 8 + slots);
  slot_ends_.reserve(slots);
}

void KeywordPostings::Block::close() {
  std::vector<std::uint32_t>().swap(last_slot_);
  std::vector<std::uint32_t>().swap(other_ids_);
}

// Each block owns the part of every token's list after the parts of the blocks before it, so
// lists come out ascending. Past here only our ids are read: the block's own tokens go, so that
// the blocks still waiting for the fill do not hold a copy of the vocabulary each.
void KeywordPostings::merge(Block& block) {
  block.ours_ = tokens_.absorb(std::move(block.tokens_));
  block.tokens_ = TokenInterner();
  block.part_begins_.resize(block.ours_.size());
  for (std::uint32_t id = 0; id < block.ours_.size(); ++id) {
    const std::uint32_t our = block.ours_[id];
    if (our == lengths_.size()) lengths_.push_back(0);
    block.part_begins_[id] = lengths_[our];
    lengths_[our] += block.slots_with_[id];
  }
  std::vector<std::uint32_t>().swap(block.slots_with_);
}

void KeywordPostings::fill(std::vector<Block>& blocks, std::size_t slot_count) {
  postings_.resize(lengths_.size());
  core::parallel_blocks(lengths_.size(), 4, [&](std::size_t begin, std::size_t end) {
    for (std::size_t id = begin; id < end; ++id) postings_[id].resize(lengths_[id]);
  });
  std::vector<std::uint32_t>().swap(lengths_);
  core::parallel_for(blocks.size(), [&](std::size_t b) {
    Block& block = blocks[b];
    std::vector<std::uint32_t>& next = block.part_begins_;
    std::size_t at = 0;
    for (std::size_t i = 0; i < block.slot_ends_.size(); ++i) {
      const auto slot = static_cast<std::uint32_t>(block.first_slot_ + i);
      for (; at < block.slot_ends_[i]; ++at) {
        const std::uint32_t id = block.slot_tokens_[at];
        postings_[block.ours_[id]][next[id]++] = slot;
      }
    }
    std::vector<std::uint32_t>().swap(block.slot_tokens_);
  });
  build_token_orders();
  build_complements(slot_count);
}

void KeywordPostings::build_token_orders() {
  by_prefix_.resize(tokens_.size());
  std::iota(by_prefix_.begin(), by_prefix_.end(), 0U);
  by_suffix_ = by_prefix_;
  // The two orders are sorted side by side.
  core::parallel_for(2, [&](std::size_t order) {
    if (order == 0) {
      std::sort(by_prefix_.begin(), by_prefix_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return tokens_.token(a) < tokens_.token(b);
      });
    } else {
      std::sort(by_suffix_.begin(), by_suffix_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return reversed_less(tokens_.token(a), tokens_.token(b));
      });
    }
  });
}

void KeywordPostings::build_complements(std::size_t slot_count) {
  for (std::uint32_t id = 0; id < postings_.size(); ++id) {
    const std::vector<std::uint32_t>& postings = postings_[id];
    if (postings.size() * 2 <= slot_count) continue;
    std::vector<std::uint32_t>& absent = complements_[id];
    absent.reserve(slot_count - postings.size());
    auto next = postings.begin();
    for (std::uint32_t slot = 0; slot < slot_count; ++slot) {
      if (next != postings.end() && *next == slot) {
        ++next;
      } else {
        absent.push_back(slot);
      }
    }
  }
}

std::uint32_t KeywordPostings::count_overlap(std::span<const std::string_view> query_tokens,
                                             std::vector<std::uint32_t>& overlap) const {
  std::fill(overlap.begin(), overlap.end(), 0);
  std::uint32_t everywhere = 0;
  for (const std::string_view token : query_tokens) {
    const std::uint32_t id = tokens_.find(token);
    if (id == TokenInterner::k_none) continue;
    if (const auto common = complements_.find(id); common != complements_.end()) {
      ++everywhere;
      for (const std::uint32_t slot : common->second) --overlap[slot];
    } else {
      for (const std::uint32_t slot : postings_[id]) ++overlap[slot];
    }
  }
  return everywhere;
}

}  // namespace korvane::ranking
