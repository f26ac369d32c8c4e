#include "loader/normalize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::loader {
namespace {

TEST(NormalizeText, Cases) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a\n\n\n\nb", "a\n\nb"},
      {"\n\n  \nbody\n\n\n", "body"},
      {"trailing   \t\nspaces \xC2\xA0\r\nend", "trailing\nspaces\nend"},
      {"  indented\n    kept", "indented\n    kept"},
      {"a\r\n\r\n \r\nb\r\n", "a\n\nb"},
      {"\xEF\xBB\xBFstart\nmid\xEF\xBB\xBF\xEF\xBB\xBF\nin\xEF\xBB\xBFside",
       "start\nmid\nin\xEF\xBB\xBFside"},
      // A line of only byte-order marks is not blank, so it does not collapse with its neighbours.
      {"a\n\n\xEF\xBB\xBF\n\nb", "a\n\n\n\nb"},
      {"", ""},
      {" \n\t\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace korvane::loader
