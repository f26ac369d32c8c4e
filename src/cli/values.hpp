#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/numbers.hpp"

namespace korvane::cli {

// Value syntax of the command line, kept apart from the parser so it can be tested alone.

// A count: decimal digits with an optional leading "+"; a "-" sign, other bases and values
// beyond 64 bits are refused.
std::optional<std::uint64_t> parse_count(std::string_view text);
// Decimal floats share the program's one float syntax (core/numbers.hpp).
using core::parse_f32;
using core::parse_f64;

}  // namespace korvane::cli
