#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane::cli {

// Value syntax of the command line, kept apart from the parser so it can be tested alone.

// A count: decimal digits with an optional leading "+"; a "-" sign, other bases and values
// beyond 64 bits are refused.
std::optional<std::uint64_t> parse_count(std::string_view text);
// A decimal float, correctly rounded at 32 bits; "nan", "inf" and "infinity" in any case, an
// optional sign; magnitudes beyond the range become infinity or zero. Hex forms are refused.
std::optional<float> parse_f32(std::string_view text);
// The same at 64 bits.
std::optional<double> parse_f64(std::string_view text);

}  // namespace korvane::cli
