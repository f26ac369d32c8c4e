#pragma once

namespace korvane::core {

// Process exit statuses; CI jobs gate on these.
inline constexpr int k_exit_ok = 0;
inline constexpr int k_exit_failure = 1;       // any ordinary error
inline constexpr int k_exit_usage = 2;         // command-line usage errors
inline constexpr int k_exit_gate = 2;          // readiness/simulate gates, self-test failure
inline constexpr int k_exit_compare_gate = 3;  // compare-runs fail-if gates

}  // namespace korvane::core
