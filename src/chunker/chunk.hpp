#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loader/document.hpp"

namespace korvane::chunker {

// Where a chunk lies in the documents it was cut from: its text is made of the lines
// [first, first + count) of documents[document], counting only lines that are not blank,
// trimmed, from byte `begin` of the first to byte `end` of the last. Units of the chunk are
// joined by "\n", and a piece of a long line may leave out or turn into single spaces some of
// the line's white space; nothing else differs. A count of 0 says nothing is known: the chunk
// was not cut from a list of documents.
struct LineSpan {
  std::size_t document = 0;
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// One piece of a document, numbered across the whole corpus ("guide.md#3").
struct Chunk {
  std::string id;
  std::string doc_id;
  std::string text;
  std::vector<std::string> headings;
  std::uint64_t token_count = 0;
  LineSpan lines;
};

// A loaded and chunked documents directory.
struct Corpus {
  std::vector<loader::Document> documents;
  std::vector<Chunk> chunks;
};

}  // namespace korvane::chunker
