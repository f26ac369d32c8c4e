#pragma once

#include <filesystem>
#include <vector>

#include "chunker/chunk.hpp"
#include "config/config.hpp"
#include "loader/document.hpp"

namespace korvane::chunker {

// Loads the documents under `path`, normalises each and chunks them in id order with one
// running chunk number. Throws the loader's errors.
Corpus build_corpus(const std::filesystem::path& path, const config::Config& config);

// The documents under `path` in id order, each text normalised: the half of build_corpus
// that does not depend on the chunk settings.
std::vector<loader::Document> load_normalized_documents(const std::filesystem::path& path);

// The chunks of normalised documents, in document order, numbered by one running counter;
// their line spans name places in `documents`.
std::vector<Chunk> chunk_documents(const std::vector<loader::Document>& documents,
                                   const config::Config& config);

}  // namespace korvane::chunker
