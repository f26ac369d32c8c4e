#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace korvane::loader {

// A file's text split into its optional YAML front-matter block and the body after it.
struct FrontMatter {
  std::string_view body;
  std::unordered_map<std::string, std::string> metadata;
};

// Splits a leading "---" block off valid UTF-8 `text`; the body views into `text`.
// Unparsable or non-mapping YAML yields empty metadata, the block is removed all the same.
FrontMatter split_front_matter(std::string_view text);

// The metadata of one YAML document: string, boolean and 64-bit integer entries as text.
std::unordered_map<std::string, std::string> parse_metadata(const std::string& yaml);

}  // namespace korvane::loader
