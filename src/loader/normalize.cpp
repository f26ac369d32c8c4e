#include "loader/normalize.hpp"

#include "core/text.hpp"

namespace korvane::loader {
namespace {

constexpr std::string_view k_bom = "\xEF\xBB\xBF";

std::string_view strip_boms(std::string_view line) {
  while (line.starts_with(k_bom)) line.remove_prefix(k_bom.size());
  while (line.ends_with(k_bom)) line.remove_suffix(k_bom.size());
  return line;
}

}  // namespace

std::string normalize_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool previous_blank = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line =
        text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = next;

    line = core::trim_end(line);
    if (line.empty()) {
      if (!previous_blank) out += '\n';
      previous_blank = true;
      continue;
    }
    previous_blank = false;
    out += strip_boms(line);
    out += '\n';
  }
  std::string_view trimmed = core::trim(out);
  if (trimmed.size() == out.size()) return out;
  return std::string(trimmed);
}

}  // namespace korvane::loader
