#pragma once

#include <filesystem>

#include "chunker/chunk.hpp"
#include "config/config.hpp"

namespace korvane::chunker {

// Loads the documents under `path`, normalises each and chunks them in id order with one
// running chunk number. Throws the loader's errors.
Corpus build_corpus(const std::filesystem::path& path, const config::Config& config);

}  // namespace korvane::chunker
