#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chunker/chunk.hpp"
#include "loader/document.hpp"
#include "ranking/token_interner.hpp"

namespace korvane::ranking {

// Per query of a set, the lines containing it, or nothing (see LineKeywords::lines_containing).
using QueryLines = std::vector<std::optional<std::vector<std::uint32_t>>>;

// The keyword runs of every non-blank line of some documents, found once. A chunk's text is
// its stretch of those lines with only white space changed (see chunker::LineSpan), which no
// run crosses, so indexing another chunking of the same documents reads its runs from here
// instead of lower-casing and tokenising the same lines again; consecutive lines keep their
// runs side by side, so a chunk's runs are one stretch. The documents must outlive this.
class LineKeywords {
 public:
  // A run: a token id of tokens(), or k_single with the lower-cased character of a run
  // shorter than a keyword.
  static constexpr std::uint32_t k_single = 0x80000000U;

  // `documents` are those the chunks to look up were cut from.
  explicit LineKeywords(const std::vector<loader::Document>& documents);

  // The runs of a chunk's text in order, or nothing when its line span is empty, does not fit
  // its text or the lines, or holds a line that is not ASCII.
  std::optional<std::span<const std::uint32_t>> find(const chunker::Chunk& chunk) const;
  const TokenInterner& tokens() const { return tokens_; }

  // Lines are numbered across all documents, [0, line_count()).
  std::size_t line_count() const { return lines_.size(); }
  // The lines [first, end) when the chunk's text is exactly them, ASCII, joined by "\n".
  std::optional<std::pair<std::uint32_t, std::uint32_t>> whole_lines(
      const chunker::Chunk& chunk) const;
  // Per query, the ASCII lines whose lower-cased text contains it, ascending. A query without
  // a line break lies in a text of whole lines exactly when it lies in one of them, so this
  // decides the phrase match of every such chunk of every chunking. Nothing for a query that
  // is empty, has a line break, or has no two adjacent runs inside it (each with a separator
  // on both sides), by which its lines are found.
  QueryLines lines_containing(const std::vector<std::string>& lowered_queries) const;

 private:
  // Every k_checkpoint_every-th run of a line starts at a checkpoint, so that the runs before
  // a byte of a long line are counted from the nearest one instead of from its start.
  static constexpr std::size_t k_checkpoint_every = 64;

  struct Line {
    std::string_view text;   // trimmed, inside a document
    std::size_t runs_begin;  // in runs_
    std::size_t runs_end;
    std::size_t checkpoints_begin;  // in checkpoints_: the start of its runs 64, 128, ...
    bool ascii;
  };
  struct Block;
  static Block read_block(const std::vector<loader::Document>& documents, std::size_t begin,
                          std::size_t end);
  std::optional<std::size_t> runs_before(const Line& line, std::size_t at) const;
  // The lines [first, end) of a span, when it fits its document's lines.
  std::optional<std::pair<std::size_t, std::size_t>> lines_of(const chunker::LineSpan& span) const;

  TokenInterner tokens_;
  std::vector<Line> lines_;               // the non-blank lines, document after document
  std::vector<std::size_t> first_lines_;  // per document, its first in lines_; then the end
  std::vector<std::uint32_t> runs_;
  std::vector<std::size_t> checkpoints_;  // byte offsets in their line's text
};

// What a search over chunkings of the same documents and queries shares, built once: the
// keyword runs of the documents' lines, and the lines containing each query.
struct SharedLines {
  explicit SharedLines(const std::vector<loader::Document>& documents) : lines(documents) {}

  LineKeywords lines;
  QueryLines query_lines;  // per query of the set ranked, in its order
};

}  // namespace korvane::ranking
