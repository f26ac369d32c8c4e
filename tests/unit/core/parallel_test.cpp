#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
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

// Blocks finish out of order (the early ones are slow), yet `ready` sees every block once, in
// order, one call at a time, and the results come back in that order.
TEST(Parallel, MapBlocksHandsResultsOverInBlockOrder) {
  using Block = std::pair<std::size_t, std::size_t>;
  constexpr std::size_t k_count = 400;
  std::vector<Block> handed;
  std::atomic<int> inside_ready = 0;
  std::atomic<bool> overlapped = false;
  const std::vector<Block> results = map_blocks<Block>(
      k_count, 16,
      [](std::size_t begin, std::size_t end) {
        if (begin < k_count / 4) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Block{begin, end};
      },
      [&](Block& block) {
        if (++inside_ready > 1) overlapped = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        handed.push_back(block);
        --inside_ready;
      });
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(handed, results);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.front().first, 0U);
  EXPECT_EQ(results.back().second, k_count);
  for (std::size_t b = 1; b < results.size(); ++b) {
    EXPECT_EQ(results[b].first, results[b - 1].second) << b;
  }
}

// A failing block, or a failing `ready`, ends the handing over: `ready` sees only the blocks
// before it, and the error is the one thrown.
TEST(Parallel, MapBlocksHandsNothingOverPastAFailure) {
  for (const char* failing : {"body", "ready"}) {
    const std::string where = failing;
    std::vector<std::size_t> handed;  // first indices seen by ready
    try {
      map_blocks<std::size_t>(
          100, 8,
          [&](std::size_t begin, std::size_t end) {
            if (where == "body" && begin <= 50 && 50 < end) throw std::runtime_error("body");
            return begin;
          },
          [&](std::size_t& begin) {
            handed.push_back(begin);
            if (where == "ready") throw std::runtime_error("ready");
          });
      FAIL() << "no error from " << where;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), where);
    }
    if (where == "ready") {
      EXPECT_EQ(handed.size(), 1U);
    } else {
      // With one thread the failing block is the only one.
      EXPECT_EQ(handed.empty(), thread_count() == 1);
      for (const std::size_t begin : handed) EXPECT_LT(begin, 50U);
    }
    EXPECT_TRUE(std::is_sorted(handed.begin(), handed.end())) << where;
    if (!handed.empty()) {
      EXPECT_EQ(handed.front(), 0U) << where;
    }
  }
}

}  // namespace
}  // namespace korvane::core
