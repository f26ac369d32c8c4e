#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/document.hpp"

namespace korvane::loader {

// Every .md/.txt/.html/.json file below `path`, sorted by id, front matter split off.
// Throws core::Error when the path is missing, not a directory, holds no supported file, a
// directory below it cannot be read for a reason other than permissions ("reading documents
// directory {}"), or a kept file is not readable UTF-8.
std::vector<Document> load_documents(const std::filesystem::path& path);

// The first non-blank line of `body`, trimmed, with leading "#" characters removed.
std::optional<std::string> title_of(std::string_view body);

}  // namespace korvane::loader
