#pragma once

#include <filesystem>
#include <source_location>
#include <string>

namespace korvane::testing {

// Expects `actual` to equal the bytes of the checked-in `golden_file`; a failure names the
// file and the calling line. With KORVANE_UPDATE_GOLDEN=1 in the environment it instead
// rewrites the file with exactly `actual` when they differ, prints a note, and passes.
void expect_matches_golden(const std::string& actual, const std::filesystem::path& golden_file,
                           std::source_location where = std::source_location::current());

}  // namespace korvane::testing
