#pragma once

#include <filesystem>
#include <string>

namespace korvane::testing {

// Expects `actual` to equal the bytes of the checked-in `golden_file`; a failure names the
// file and the calling line. With KORVANE_UPDATE_GOLDEN=1 in the environment it instead
// rewrites the file with exactly `actual` when they differ, prints a note, and passes.
// The caller's place comes from the builtins both GCC and clang 14 have (clang 14 cannot use
// libstdc++'s std::source_location).
void expect_matches_golden(const std::string& actual, const std::filesystem::path& golden_file,
                           const char* caller_file = __builtin_FILE(),
                           int caller_line = __builtin_LINE());

}  // namespace korvane::testing
