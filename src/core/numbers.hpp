#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::core {

// Shortest text that reads back as the same value at its own width, in plain positional
// notation: 0.35, 1 (no ".0" for whole values), NaN, inf, -inf. For messages.
std::string format_shortest(float value);
std::string format_shortest(double value);

// Fixed precision, rounding the exact binary value to nearest with ties to even
// ("{:.2}" in message templates). NaN and infinities are spelled NaN, inf, -inf.
std::string format_fixed(double value, int precision);
// The same with a sign always written: +0.125, -1.500.
std::string format_signed(double value, int precision);

// Nearest integer with halves away from zero.
std::int64_t round_half_away(double value);

// A decimal float, correctly rounded at 32 bits; "nan", "inf" and "infinity" in any case, an
// optional sign; magnitudes beyond the range become infinity or zero. Hex forms, white space
// and thousands separators are refused.
std::optional<float> parse_f32(std::string_view text);
// The same at 64 bits.
std::optional<double> parse_f64(std::string_view text);

// JSON number text: shortest round-trip form at the value's own width, always with a "."
// or an exponent. Callers write non-finite values as null.
std::string json_number(float value);
std::string json_number(double value);

}  // namespace korvane::core
