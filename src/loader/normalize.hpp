#pragma once

#include <string>
#include <string_view>

namespace korvane::loader {

// Trailing white space off every line, runs of blank lines collapsed to one, U+FEFF stripped
// from line ends, and the whole text trimmed.
std::string normalize_text(std::string_view text);

}  // namespace korvane::loader
