#include "cli/values.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>

namespace korvane::cli {

namespace {

// Strips one leading "+" that is followed by more text; from_chars accepts only "-".
std::string_view without_plus(std::string_view text) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  return text;
}

template <class Float>
std::optional<Float> parse_float(std::string_view text) {
  text = without_plus(text);
  if (text.empty()) return std::nullopt;
  Float value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses overflow and underflow; strtod's correctly rounded infinity or
    // (sub)normal result is what a user writing 1e50 or 1e-50 means. The syntax is already
    // known to be decimal, so strtod cannot read anything from_chars would not.
    const std::string copy(text);
    errno = 0;
    if constexpr (std::is_same_v<Float, float>) {
      return std::strtof(copy.c_str(), nullptr);
    } else {
      return std::strtod(copy.c_str(), nullptr);
    }
  }
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint64_t> parse_count(std::string_view text) {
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

std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text); }

std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text); }

}  // namespace korvane::cli
