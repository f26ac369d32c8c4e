#pragma once

#include <cstdint>
#include <optional>

namespace korvane::driver {

// The --fail-on-* gate limits, handed only to readiness and simulate.
struct FailOnThresholds {
  std::optional<std::uint64_t> weak;
  std::optional<std::uint64_t> no_match;
  std::optional<float> dominant;
};

}  // namespace korvane::driver
