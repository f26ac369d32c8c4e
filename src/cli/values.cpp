/*
 * Checks every character before std::from_chars runs, so a failed conversion can only mean a value
 * beyond 64 bits.
 */
#include "cli/values.hpp"

#include <charconv>
#include <system_error>

namespace korvane::cli {

std::optional<std::uint64_t> parse_count(std::string_view text) {
  // Only one sign is dropped, so "++5" fails the digit check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

}  // namespace korvane::cli
