#include "core/progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace korvane::core {
namespace {

const std::string k_erase = "\r\033[K";

// What was written to `file`, split at each erase: the texts drawn, an empty last piece when
// the line ends erased.
std::vector<std::string> drawn(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string written;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    written.push_back(static_cast<char>(c));
  }
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < written.size();) {
    EXPECT_EQ(written.compare(at, k_erase.size(), k_erase), 0) << written;
    at += k_erase.size();
    const std::size_t next = std::min(written.find(k_erase, at), written.size());
    pieces.push_back(written.substr(at, next - at));
    at = next;
  }
  return pieces;
}

TEST(Progress, DrawsAtOnceThenAtMostTenTimesASecondAndErasesAtTheEnd) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const auto started = std::chrono::steady_clock::now();
  {
    Progress progress("ranking", 300000, "queries", file);
    for (int i = 0; i < 300000; ++i) progress.advance();
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const std::vector<std::string> pieces = drawn(file);
  std::fclose(file);
  ASSERT_GE(pieces.size(), 2U);
  EXPECT_EQ(pieces.front(), "ranking 0/300000 queries");
  EXPECT_EQ(pieces.back(), "");
  // The first drawing, then one per tenth of a second at most.
  EXPECT_LE(pieces.size() - 2, static_cast<std::size_t>(elapsed / std::chrono::milliseconds(100)));
}

TEST(Progress, NestedStepsShareOneLineAndAnUnknownTotalShowsTheCountAlone) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    Progress outer("optimize", 4, "candidates", file);
    outer.set_text("optimize: candidate 1 of 4");
    {
      Progress inner("loading", 0, "documents", file);
      inner.advance(3);
    }
  }
  const std::vector<std::string> pieces = drawn(file);
  std::fclose(file);
  // Each step draws when it begins, the outermost first; only the last one to end erases.
  ASSERT_GE(pieces.size(), 3U);
  EXPECT_EQ(pieces.front(), "optimize 0/4 candidates");
  EXPECT_NE(
      std::find(pieces.begin(), pieces.end(), "optimize: candidate 1 of 4 | loading 0 documents"),
      pieces.end());
  EXPECT_EQ(pieces.back(), "");
}

}  // namespace
}  // namespace korvane::core
