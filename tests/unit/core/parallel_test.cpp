#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::core {
namespace {

TEST(Parallel, BlocksCoverEveryIndexOnceInOrder) {
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
    std::vector<int> seen(count, 0);
    std::atomic<std::size_t> calls = 0;
    parallel_blocks(count, 4, [&](std::size_t begin, std::size_t end) {
      ASSERT_LT(begin, end);
      ++calls;
      for (std::size_t i = begin; i < end; ++i) ++seen[i];
    });
    EXPECT_EQ(seen, std::vector<int>(count, 1)) << count;
    EXPECT_LE(calls.load(), std::max<std::size_t>(count, 1));
    if (thread_count() == 1 && count > 0) {
      EXPECT_EQ(calls.load(), 1U);
    }
  }
}

// Every index runs even when some throw; the error of the lowest one is the one thrown.
TEST(Parallel, ThrowsTheErrorOfTheLowestFailingIndex) {
  std::vector<int> ran(200, 0);
  try {
    parallel_for(ran.size(), [&](std::size_t i) {
      ran[i] = 1;
      if (i == 150 || i == 37 || i == 38) throw std::runtime_error("index " + std::to_string(i));
    });
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "index 37");
  }
  // Past a failing index its own block stops; with more than one block the others all ran.
  EXPECT_EQ(ran[0], 1);
  if (thread_count() > 1) {
    EXPECT_EQ(ran[199], 1);
  }
}

}  // namespace
}  // namespace korvane::core
