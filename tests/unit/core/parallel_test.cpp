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

// Three workers over more indices than threads: commits come one at a time in index order,
// each between its own prepare and finish, and loops inside the steps stay on their thread.
TEST(Parallel, PipelineCommitsInOrderBetweenEachIndexsSteps) {
  constexpr std::size_t k_count = 60;
  std::vector<int> prepared(k_count, 0);
  std::vector<int> finished(k_count, 0);
  std::vector<std::size_t> commits;
  std::atomic<bool> misordered = false;
  std::atomic<std::size_t> inner_blocks = 0;
  ordered_pipeline(
      k_count, 3,
      [&](std::size_t i) {
        parallel_blocks(100, 4, [&](std::size_t, std::size_t) { ++inner_blocks; });
        prepared[i] = 1;
      },
      [&](std::size_t i) {
        if (prepared[i] != 1 || finished[i] != 0) misordered = true;
        commits.push_back(i);
      },
      [&](std::size_t i) { finished[i] = 1; });
  std::vector<std::size_t> in_order(k_count);
  for (std::size_t i = 0; i < k_count; ++i) in_order[i] = i;
  EXPECT_EQ(commits, in_order);
  EXPECT_FALSE(misordered);
  EXPECT_EQ(finished, std::vector<int>(k_count, 1));
  if (thread_count() > 1) {
    EXPECT_EQ(inner_blocks.load(), k_count);
  }
}

// The first failing index in order ends the run: every index before it is finished, and its
// error is the one thrown, whichever step threw it. A failed prepare or commit also leaves
// every later index uncommitted (a finish may fail after later commits).
TEST(Parallel, PipelineStopsAtTheFirstFailingIndex) {
  struct Case {
    const char* step;
    std::size_t failing;
  };
  for (const Case& c : {Case{"prepare", 20}, Case{"commit", 7}, Case{"finish", 33}}) {
    const std::string step = c.step;
    std::vector<int> committed(50, 0);
    std::vector<int> finished(50, 0);
    const auto fail_at = [&](const char* here, std::size_t i) {
      if (step == here && (i == c.failing || i == c.failing + 5)) {
        throw std::runtime_error(step + " " + std::to_string(i));
      }
    };
    try {
      ordered_pipeline(
          committed.size(), 4, [&](std::size_t i) { fail_at("prepare", i); },
          [&](std::size_t i) {
            fail_at("commit", i);
            committed[i] = 1;
          },
          [&](std::size_t i) {
            fail_at("finish", i);
            finished[i] = 1;
          });
      FAIL() << "no error from " << step;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), step + " " + std::to_string(c.failing));
    }
    for (std::size_t i = 0; i < c.failing; ++i) {
      EXPECT_EQ(committed[i] + finished[i], 2) << step << " " << i;
    }
    if (step != "finish") {
      for (std::size_t i = c.failing; i < committed.size(); ++i) {
        EXPECT_EQ(committed[i] + finished[i], 0) << step << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace korvane::core
