#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::ranking {

// Maps keyword tokens to dense ids 0, 1, 2, ... in first-seen order. An open-addressing
// table over one byte arena: the ranking index looks up every token of a corpus, and a
// node-based map spends most of that time chasing pointers.
class TokenInterner {
 public:
  static constexpr std::uint32_t k_none = UINT32_MAX;

  // The id of `token`, or k_none.
  std::uint32_t find(std::string_view token) const;
  // The id of `token`, adding it when new.
  std::uint32_t intern(std::string_view token) { return intern(token, hash_of(token)); }
  // The same for a token whose hash_of is known.
  std::uint32_t intern(std::string_view token, std::size_t hash);
  std::string_view token(std::uint32_t id) const {
    return std::string_view(bytes_).substr(offsets_[id], offsets_[id + 1] - offsets_[id]);
  }
  // The hash of a token, the same for the same bytes in every interner.
  static std::size_t hash_of(std::string_view token);
  std::size_t hash(std::uint32_t id) const { return hashes_[id]; }
  std::size_t size() const { return hashes_.size(); }

  // Adds the tokens of `block` in its id order; returns, per id of `block`, ours. Interners of
  // blocks read apart, absorbed in block order, give every token the id that one pass over
  // all the blocks would have. An empty interner takes the block's as it stands.
  std::vector<std::uint32_t> absorb(TokenInterner block);

 private:
  std::size_t probe(std::string_view token, std::size_t hash) const;
  void grow();

  std::string bytes_;                    // every token, back to back
  std::vector<std::size_t> offsets_{0};  // id -> start in bytes_; one past the last
  std::vector<std::size_t> hashes_;      // id -> hash
  std::vector<std::uint32_t> table_ = std::vector<std::uint32_t>(1024, k_none);  // ids
};

}  // namespace korvane::ranking
