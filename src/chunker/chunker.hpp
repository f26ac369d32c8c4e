#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chunker/chunk.hpp"
#include "config/config.hpp"
#include "loader/document.hpp"

namespace korvane::chunker {

// Cuts one normalised document into chunks of about config.chunk_size tokens; `counter` is
// the corpus-wide running chunk number, advanced once per emitted chunk. Line spans name
// document 0: the caller that holds the list of documents puts in this one's place.
std::vector<Chunk> chunk_document(const loader::Document& document, const config::Config& config,
                                  std::uint64_t& counter);

// A piece of a line: its text, and the bytes [begin, end) of the line it was made of (only
// white space of the line is left out or turned into single spaces).
struct LinePiece {
  std::string text;
  std::size_t begin;
  std::size_t end;
};

// Breaks a trimmed line of more than `chunk_size` tokens at sentence ends, packing sentences
// up to `chunk_size` tokens and cutting longer sentences into word windows.
std::vector<LinePiece> split_long_line(std::string_view line, std::uint64_t chunk_size);

// The last whole lines of a closed chunk buffer that fit `chunk_overlap` tokens (always at
// least the last line), joined by "\n" and followed by one "\n".
std::string overlap_tail(std::string_view buffer, std::uint64_t chunk_overlap);

}  // namespace korvane::chunker
