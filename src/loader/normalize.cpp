/*
 * Normalises text line by line: line ends are trimmed, runs of empty lines shrink to one, byte
 * order marks at either end of a line go, and the joined result is trimmed.
 */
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
  for (std::string_view line : core::lines(text)) {
    line = core::trim_end(line);
    if (line.empty()) {
      // Only the first empty line of a run is kept: "a\n\n\n\nb" ends up as "a\n\nb".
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
