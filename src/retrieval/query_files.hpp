#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chunker/chunk.hpp"

namespace korvane::retrieval {

// One query of a query set and the documents that should answer it.
struct QuerySpec {
  std::string id;
  std::string query;
  std::vector<std::string> expect_docs;

  bool operator==(const QuerySpec&) const = default;
};

// The query set in file order: YAML, plain or tab-separated lines; without a path, one
// query per document for the first 16 documents (auto_0 ...). Throws with the context
// "reading queries file {}" or "parsing YAML queries in {}", or, when YAML aliases expand the
// query set past 64 times the file's size (at least 16 KiB), with an error that says so.
std::vector<QuerySpec> load_queries(const chunker::Corpus& corpus,
                                    const std::optional<std::filesystem::path>& path);

}  // namespace korvane::retrieval
