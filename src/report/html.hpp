#pragma once

#include <string>
#include <string_view>

namespace korvane::report {

// Replaces & first, then < > " and ': safe in element text and in quoted attributes.
std::string escape_html(std::string_view text);

// The text on one line (runs of white space and control characters become one space) and
// at most `limit` characters long, cut at a character boundary with "…" appended.
std::string excerpt(std::string_view text, std::size_t limit);

}  // namespace korvane::report
