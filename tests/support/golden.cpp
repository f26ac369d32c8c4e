#include "support/golden.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>

namespace korvane::testing {

namespace fs = std::filesystem;

namespace {

bool update_requested() {
  const char* value = std::getenv("KORVANE_UPDATE_GOLDEN");
  return value != nullptr && std::string_view(value) == "1";
}

std::optional<std::string> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Write beside the file and rename over it: ctest runs tests in parallel, and another test
// may be reading the same golden file while this one replaces it.
void replace_bytes(const fs::path& file, const std::string& bytes) {
  const fs::path temporary = file.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary);
    out << bytes;
    if (!out.flush()) {
      ADD_FAILURE() << "cannot write " << temporary;
      return;
    }
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  if (ec) {
    ADD_FAILURE() << "cannot replace " << file << ": " << ec.message();
    fs::remove(temporary, ec);
  }
}

}  // namespace

void expect_matches_golden(const std::string& actual, const fs::path& golden_file,
                           const char* caller_file, int caller_line) {
  // A failure is reported from this file; the trace adds the line of the calling test.
  const ::testing::ScopedTrace trace(caller_file, caller_line,
                                     "compared with " + golden_file.string());
  const std::optional<std::string> golden = read_bytes(golden_file);
  if (update_requested()) {
    if (golden == actual) return;  // untouched files keep their timestamps
    replace_bytes(golden_file, actual);
    std::cout << "[  GOLDEN  ] updated " << golden_file.string() << std::endl;
    return;
  }
  if (!golden) {
    ADD_FAILURE() << "cannot read golden file " << golden_file.string()
                  << " (KORVANE_UPDATE_GOLDEN=1 writes it from the current output)";
    return;
  }
  // Golden first, so the diff in the message reads like `git diff` after an update would.
  const std::string& golden_text = *golden;
  EXPECT_EQ(golden_text, actual)
      << "golden file " << golden_file.string()
      << " differs (KORVANE_UPDATE_GOLDEN=1 rewrites it from the current output)";
}

}  // namespace korvane::testing
