/*
 * Gives each distinct token a dense id and finds it again by hash. Bytes, offsets and hashes are
 * stored by id, while the table holds just ids, so growing it moves no token. Lookup and insertion
 * share one probe, which relies on the table never being full.
 */
#include "ranking/token_interner.hpp"

#include <functional>
#include <numeric>

namespace korvane::ranking {

// Slot holding `token`, or the empty slot where it would go (linear probing).
std::size_t TokenInterner::probe(std::string_view token, std::size_t hash) const {
  // The mask works because the size is a power of two: 1024, then doubled.
  const std::size_t mask = table_.size() - 1;
  std::size_t at = hash & mask;
  while (table_[at] != k_none) {
    const std::uint32_t id = table_[at];
    if (hashes_[id] == hash && this->token(id) == token) return at;
    at = (at + 1) & mask;
  }
  return at;
}

std::size_t TokenInterner::hash_of(std::string_view token) {
  return std::hash<std::string_view>{}(token);
}

std::uint32_t TokenInterner::find(std::string_view token) const {
  // A miss ends on an empty slot, whose content is k_none.
  return table_[probe(token, hash_of(token))];
}

std::uint32_t TokenInterner::intern(std::string_view token, std::size_t hash) {
  std::size_t at = probe(token, hash);
  if (table_[at] != k_none) return table_[at];
  const auto id = static_cast<std::uint32_t>(hashes_.size());
  bytes_ += token;
  // The end of this token is the start of the next: "red" and "blue" give 0, 3, 7.
  offsets_.push_back(bytes_.size());
  hashes_.push_back(hash);
  table_[at] = id;
  // The 513th token makes 1026 > 1024 and doubles the table.
  if (hashes_.size() * 2 > table_.size()) grow();
  return id;
}

std::vector<std::uint32_t> TokenInterner::absorb(TokenInterner block) {
  std::vector<std::uint32_t> ours(block.size());
  if (size() == 0) {
    std::iota(ours.begin(), ours.end(), 0U);
    *this = std::move(block);
    return ours;
  }
  for (std::uint32_t id = 0; id < ours.size(); ++id) {
    // If ours has red 0 and blue 1, a block with blue 0 and green 1 returns 1, 2.
    ours[id] = intern(block.token(id), block.hash(id));
  }
  return ours;
}

// Doubles the table, keeping the load at most one half.
void TokenInterner::grow() {
  std::vector<std::uint32_t> larger(table_.size() * 2, k_none);
  const std::size_t mask = larger.size() - 1;
  // Tokens are distinct, so stored hashes suffice and no bytes are compared.
  for (std::uint32_t id = 0; id < hashes_.size(); ++id) {
    std::size_t at = hashes_[id] & mask;
    while (larger[at] != k_none) at = (at + 1) & mask;
    larger[at] = id;
  }
  table_ = std::move(larger);
}

}  // namespace korvane::ranking
