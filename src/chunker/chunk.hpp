#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loader/document.hpp"

namespace korvane::chunker {

// Where a chunk made of whole lines lies in the documents it was cut from: its text is the
// trimmed lines [first, first + count) of documents[document], counting only lines that are
// not blank, joined by "\n". A count of 0 says nothing is known: the chunk holds a piece of a
// longer line, or was not cut from a list of documents.
struct LineSpan {
  std::size_t document = 0;
  std::size_t first = 0;
  std::size_t count = 0;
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
