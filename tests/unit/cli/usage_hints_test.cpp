/*
 * Checks the edit distance between words and the suggestion offered for a mistyped command.
 */
#include "cli/usage_hints.hpp"

#include <gtest/gtest.h>

namespace korvane::cli {
namespace {

TEST(UsageHints, EditDistanceCountsInsertionsDeletionsAndSubstitutions) {
  EXPECT_EQ(edit_distance("", ""), 0U);
  EXPECT_EQ(edit_distance("", "abc"), 3U);
  EXPECT_EQ(edit_distance("chunk", "chunks"), 1U);
  EXPECT_EQ(edit_distance("simulte", "simulate"), 1U);
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3U);
}

TEST(UsageHints, OnlyAWordWithinAboutOneEditInThreeLettersIsSuggested) {
  const std::vector<std::string> commands = {"chunks", "fix", "explain", "self-test"};
  EXPECT_EQ(closest_word("chunk", commands), "chunks");
  // Swapped letters cost two edits, which a seven-letter word may have.
  EXPECT_EQ(closest_word("expalin", commands), "explain");
  // "fix" is also two edits away, too many for a single letter.
  EXPECT_EQ(closest_word("x", commands), std::nullopt);
  // One missing hyphen is a single insertion.
  EXPECT_EQ(closest_word("selftest", commands), "self-test");
  EXPECT_EQ(closest_word("graph", commands), std::nullopt);
  // Equally close candidates: the earlier one.
  EXPECT_EQ(closest_word("ab", {"ax", "ay"}), "ax");
}

}  // namespace
}  // namespace korvane::cli
