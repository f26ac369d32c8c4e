#include "ranking/token_interner.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvane::ranking {
namespace {

TEST(TokenInterner, DenseIdsInFirstSeenOrderThroughGrowth) {
  TokenInterner interner;
  EXPECT_EQ(interner.find("absent"), TokenInterner::k_none);
  // Enough tokens to grow the table several times; prefixes of each other on purpose.
  for (std::uint32_t i = 0; i < 5000; ++i) {
    EXPECT_EQ(interner.intern("t" + std::to_string(i)), i);
  }
  EXPECT_EQ(interner.intern("t42"), 42U);  // known tokens keep their id
  EXPECT_EQ(interner.size(), 5000U);
  for (std::uint32_t i = 0; i < 5000; ++i) {
    const std::string token = "t" + std::to_string(i);
    ASSERT_EQ(interner.find(token), i);
    ASSERT_EQ(interner.token(i), token);
  }
  EXPECT_EQ(interner.find("t5000"), TokenInterner::k_none);
  EXPECT_EQ(interner.find(""), TokenInterner::k_none);
}

}  // namespace
}  // namespace korvane::ranking
