#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/document.hpp"

namespace korvane::chunker {

// One piece of a document, numbered across the whole corpus ("guide.md#3").
struct Chunk {
  std::string id;
  std::string doc_id;
  std::string text;
  std::vector<std::string> headings;
  std::uint64_t token_count = 0;
};

// A loaded and chunked documents directory.
struct Corpus {
  std::vector<loader::Document> documents;
  std::vector<Chunk> chunks;
};

}  // namespace korvane::chunker
