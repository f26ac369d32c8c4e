/*
 * Checks the number formatting and rounding helpers, whose rules differ on purpose in three ways:
 * shortest digits without an exponent for messages, a fixed number of decimals with ties to even,
 * and JSON numbers that always show a fraction. Rounding to an integer takes halves away from zero
 * instead.
 */
#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace korvane::core {
namespace {

constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_inf = std::numeric_limits<float>::infinity();

TEST(Numbers, ShortestPositionalForMessages) {
  EXPECT_EQ(format_shortest(0.35F), "0.35");
  EXPECT_EQ(format_shortest(1.0F), "1");
  EXPECT_EQ(format_shortest(2.0F), "2");
  EXPECT_EQ(format_shortest(1.01F), "1.01");
  EXPECT_EQ(format_shortest(-0.5F), "-0.5");
  // Very small and very large values are written out in full, never with an exponent.
  EXPECT_EQ(format_shortest(1e-7F), "0.0000001");
  EXPECT_EQ(format_shortest(1e20F), "100000000000000000000");
  EXPECT_EQ(format_shortest(k_nan), "NaN");
  EXPECT_EQ(format_shortest(k_inf), "inf");
  EXPECT_EQ(format_shortest(-k_inf), "-inf");
  EXPECT_EQ(format_shortest(0.1), "0.1");
}

TEST(Numbers, FixedPrecisionRoundsTheBinaryValueTiesToEven) {
  // 12.5 and 13.5 are exact in binary, so both are true ties and go to the even neighbours 12 and
  // 14.
  EXPECT_EQ(format_fixed(12.5, 0), "12");
  EXPECT_EQ(format_fixed(13.5, 0), "14");
  EXPECT_EQ(format_fixed(0.125, 2), "0.12");
  EXPECT_EQ(format_fixed(0.35F, 2), "0.35");  // 0.3499999940... still rounds to 0.35
  EXPECT_EQ(format_fixed(2.675, 2), "2.67");  // binary value is below the tie
  EXPECT_EQ(format_fixed(k_nan, 2), "NaN");
  EXPECT_EQ(format_signed(0.125, 3), "+0.125");
  EXPECT_EQ(format_signed(-1.5, 3), "-1.500");
  // Zero gets a plus sign too.
  EXPECT_EQ(format_signed(0.0, 1), "+0.0");
}

TEST(Numbers, FixedPrecisionOfSinglePrecisionValues) {
  EXPECT_EQ(format_fixed(0.0625F, 3), "0.062");  // an exact tie goes to even
  EXPECT_EQ(format_fixed(0.9800001F, 3), "0.980");
  EXPECT_EQ(format_fixed(0.0005F, 3), "0.001");  // 0.0005f is slightly above the tie
  EXPECT_EQ(format_fixed(0.5F, 2), "0.50");
  EXPECT_EQ(format_fixed(-0.25F, 1), "-0.2");
}

TEST(Numbers, RoundingHalvesAwayFromZero) {
  EXPECT_EQ(round_half_away(0.5), 1);
  EXPECT_EQ(round_half_away(1.5), 2);
  // Ties to even would give 2 here.
  EXPECT_EQ(round_half_away(2.5), 3);
  EXPECT_EQ(round_half_away(-2.5), -3);
  EXPECT_EQ(round_half_away(9.4999), 9);
}

TEST(Numbers, JsonNumbersKeepTheirOwnWidth) {
  EXPECT_EQ(json_number(0.35F), "0.35");
  EXPECT_EQ(json_number(1.0F), "1.0");
  // This is the next float above 0.75; fewer digits would read back as a different value.
  EXPECT_EQ(json_number(0.75000006F), "0.75000006");
  EXPECT_EQ(json_number(static_cast<double>(1.0F / 3.0F)), "0.3333333432674408");
  // The sign of negative zero is kept.
  EXPECT_EQ(json_number(-0.0F), "-0.0");
  EXPECT_EQ(json_number(3.0), "3.0");
}

}  // namespace
}  // namespace korvane::core
