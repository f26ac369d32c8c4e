#include "cli/values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvane::cli {
namespace {

TEST(ParseCount, AcceptsDecimalDigitsWithOptionalPlus) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"0", 0},
      {"3", 3},
      {"+3", 3},
      {"010", 10},  // decimal, not octal
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},  // beyond 64 bits
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++3", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_count(c.text), c.expected) << c.text;
  }
}

TEST(ParseFloat, IsCorrectlyRoundedAtEachWidth) {
  // 0.35 read at 64 bits first and then narrowed could land on a different float; the
  // parser must give exactly the float nearest to the decimal text.
  EXPECT_EQ(parse_f32("0.35"), 0.35F);
  EXPECT_EQ(parse_f32("+0.5"), 0.5F);
  EXPECT_EQ(parse_f32("-1.5"), -1.5F);
  EXPECT_EQ(parse_f32("1"), 1.0F);
  EXPECT_EQ(parse_f32(".5"), 0.5F);
  EXPECT_EQ(parse_f32("1e-2"), 0.01F);
  // A decimal just above the midpoint between two floats: double rounding gets it wrong.
  EXPECT_EQ(parse_f32("1.000000059604644775390625000001"), 1.00000012F);
  EXPECT_EQ(parse_f64("0.1"), 0.1);
}

TEST(ParseFloat, AcceptsNonFiniteWordsAndOutOfRangeMagnitudes) {
  for (const char* text : {"nan", "NaN", "+nan", "-nan"}) {
    const auto value = parse_f32(text);
    ASSERT_TRUE(value) << text;
    EXPECT_TRUE(std::isnan(*value)) << text;
  }
  EXPECT_EQ(parse_f32("inf"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_f32("-Infinity"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_f32("1e50"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_f32("-1e50"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_f32("1e-60"), 0.0F);
  EXPECT_EQ(parse_f64("1e400"), std::numeric_limits<double>::infinity());
}

TEST(ParseFloat, RefusesWhatIsNotADecimalNumber) {
  for (const char* text : {"", "+", "abc", "0x1p3", "1.5x", " 1", "1 ", "+-1", "--1", "1e"}) {
    EXPECT_FALSE(parse_f32(text)) << text;
    EXPECT_FALSE(parse_f64(text)) << text;
  }
}

}  // namespace
}  // namespace korvane::cli
