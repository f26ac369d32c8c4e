#include "core/numbers.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace korvane::core {

namespace {

template <class Float>
std::string shortest_positional(Float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Take the shortest round-trip digits from scientific form and place the decimal point
  // ourselves: fixed form would print the exact binary value of large numbers instead.
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t e = text.find('e');
  const bool negative = text.front() == '-';
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  const int point = exponent + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  if (digits == "0") return negative ? "-0" : "0";
  return out;
}

template <class Float>
std::string shortest_json(Float value) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string non_finite(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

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

std::string format_shortest(float value) { return shortest_positional(value); }
std::string format_shortest(double value) { return shortest_positional(value); }

std::string format_fixed(double value, int precision) {
  if (!std::isfinite(value)) return non_finite(value);
  return fmt::format("{:.{}f}", value, precision);
}

std::string format_signed(double value, int precision) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "+inf";
  return fmt::format("{:+.{}f}", value, precision);
}

std::int64_t round_half_away(double value) { return std::llround(value); }

std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text); }
std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text); }

std::string json_number(float value) { return shortest_json(value); }
std::string json_number(double value) { return shortest_json(value); }

}  // namespace korvane::core
