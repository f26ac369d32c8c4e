/*
 * Prepares text for output, either by escaping it for HTML or by shortening it to one line.
 */
#include "report/html.hpp"

#include "core/text.hpp"

namespace korvane::report {

// One pass over the source, so the ampersands of inserted entities are not escaped again.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string excerpt(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t characters = 0;
  bool pending_space = false;
  std::size_t pos = 0;
  const std::string_view trimmed = core::trim(text);
  while (pos < trimmed.size()) {
    const char32_t cp = core::next_code_point(trimmed, pos);
    // Control characters would let a chunk rewrite the terminal or break the line.
    if (core::is_white_space(cp) || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      pending_space = true;
      continue;
    }
    // The pending space counts towards the limit but is written only before a visible character.
    // "ab  cd" gives "ab c…" at limit 4 and "ab…" at 3; the ellipsis comes on top of the limit.
    if (characters + (pending_space ? 1 : 0) >= limit) {
      out += "\u2026";
      return out;
    }
    if (pending_space) {
      out.push_back(' ');
      ++characters;
      pending_space = false;
    }
    core::append_utf8(out, cp);
    ++characters;
  }
  return out;
}

}  // namespace korvane::report
