#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "loader/document.hpp"
#include "retrieval/token_interner.hpp"

namespace korvane::retrieval {

// The keyword runs of every trimmed, non-empty ASCII line of some documents, found once.
// A chunk's text is its lines joined with "\n", which no run crosses, so indexing another
// chunking of the same documents reads its runs from here instead of lower-casing and
// tokenising the same lines again. Lines are found by their text, so any line gives either
// its exact runs or nothing. The documents must outlive this.
class LineKeywords {
 public:
  // A line's runs in order: a token id of tokens(), or k_single with the lower-cased
  // character of a run shorter than a keyword.
  static constexpr std::uint32_t k_single = 0x80000000U;

  explicit LineKeywords(const std::vector<loader::Document>& documents);

  // The runs of `line`, or nothing for a line not found (or not ASCII).
  std::optional<std::span<const std::uint32_t>> find(std::string_view line) const;
  const TokenInterner& tokens() const { return tokens_; }

 private:
  struct Line {
    std::string_view text;  // inside a document
    std::size_t hash;
    std::size_t begin;  // its runs in runs_
    std::size_t end;
  };
  struct Block;
  static Block read_block(const std::vector<loader::Document>& documents, std::size_t begin,
                          std::size_t end);
  void add(const Block& block);
  std::size_t probe(std::string_view text, std::size_t hash) const;

  TokenInterner tokens_;
  std::vector<Line> lines_;
  std::vector<std::uint32_t> runs_;
  std::vector<std::uint32_t> table_;  // open addressing over lines_; k_none when empty
};

}  // namespace korvane::retrieval
