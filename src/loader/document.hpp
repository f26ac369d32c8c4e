#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace korvane::loader {

// One loaded file of the documents directory.
struct Document {
  std::string id;              // path relative to the documents directory
  std::filesystem::path path;  // full path as found by the walk
  std::string text;            // body without front matter (normalised by build_corpus)
  std::optional<std::string> title;
  std::unordered_map<std::string, std::string> metadata;
};

}  // namespace korvane::loader
