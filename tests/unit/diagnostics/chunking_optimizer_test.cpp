/*
 * Checks how chunking settings are scored, ranked and validated. candidate_score starts from the
 * average similarity times 100 and subtracts penalties for weak results, badly sized chunks and
 * dominance; rank_candidates sorts candidates in place by that score and breaks ties;
 * validate_grid rejects a grid with an empty list. The ranking tests set scores by hand, so they
 * don't depend on the scoring formula.
 */
#include "diagnostics/chunking_optimizer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace korvane::diagnostics {
namespace {

Candidate with_similarity(float avg_top1_similarity) {
  Candidate candidate;
  candidate.avg_top1_similarity = avg_top1_similarity;
  return candidate;
}

TEST(CandidateScore, EachTermInItsOrder) {
  struct Case {
    std::string name;
    Candidate candidate;
    float expected;
  };
  std::vector<Case> cases;
  cases.push_back({"similarity alone", with_similarity(0.75F), 75.0F});
  {
    Candidate c = with_similarity(0.5F);
    // These counts cost 13 points together: 50 - 13 = 37.
    c.low_similarity_queries = 2;  // a no-match query is also weak: 6 points in all
    c.no_match_queries = 1;
    c.expectation_failures = 1;
    cases.push_back({"weak, no-match and failed expectations", c, 37.0F});
  }
  {
    Candidate c = with_similarity(0.5F);
    // Two of 8 chunks are badly sized, a share of 0.25, which costs 2.5 points.
    c.chunks = 8;
    c.large_chunks = 1;
    c.small_chunks = 1;
    cases.push_back({"share of badly sized chunks", c, 47.5F});
    // The large and small counts stay at 1, so this shows that the share isn't computed when it
    // would divide by zero.
    c.chunks = 0;
    cases.push_back({"no chunks, no size penalty", c, 50.0F});
  }
  {
    Candidate c = with_similarity(0.5F);
    c.dominant_rate = 0.3F;
    cases.push_back({"dominance at the threshold is free", c, 50.0F});
    // The excess is 0.55 - 0.3 = 0.25, and at 40 points per unit it costs 10.
    c.dominant_rate = 0.55F;
    cases.push_back({"only the excess above it costs", c, 40.0F});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(candidate_score(c.candidate, 0.3F), c.expected) << c.name;
  }
}

TEST(CandidateScore, DominancePenaltyOnlyAboveTheThreshold) {
  // With no similarity the score is the penalty alone, so a one-step excess still shows.
  // At the threshold the penalty would be zero either way; below it, none is taken.
  const float above = std::nextafter(0.3F, 1.0F);
  // One float step above 0.3 costs about 0.0000012 points, which would be lost in rounding next to
  // a score of 50. The expected value uses the same single-precision expression, so exact
  // comparison works.
  for (const auto& [rate, score] : {std::pair{std::nextafter(0.3F, 0.0F), 0.0F},
                                    {0.3F, 0.0F},
                                    {above, -((above - 0.3F) * 40.0F)}}) {
    Candidate candidate = with_similarity(0.0F);
    candidate.dominant_rate = rate;
    EXPECT_EQ(candidate_score(candidate, 0.3F), score) << rate;
  }
}

Candidate ranked(float score, std::uint64_t size, std::uint64_t overlap) {
  Candidate candidate;
  candidate.score = score;
  candidate.chunk_size = size;
  candidate.chunk_overlap = overlap;
  return candidate;
}

// Equal scores are decided by the failure counts first, then by smaller size, then by smaller
// overlap. A NaN score needs a defined place, because comparing it with plain < would give the
// sort an inconsistent order.
TEST(RankCandidates, TotalOrderBestFirst) {
  std::vector<Candidate> candidates;
  candidates.push_back(ranked(10.0F, 300, 40));
  candidates.push_back(ranked(10.0F, 200, 80));
  candidates.push_back(ranked(10.0F, 200, 40));
  candidates.push_back(ranked(12.0F, 600, 80));
  candidates.push_back(ranked(std::numeric_limits<float>::quiet_NaN(), 400, 20));
  // The three candidates with a failure have the smallest size, 100, so they would lead the tie if
  // size came before the counts. Among them a weak query weighs least and a failed expectation
  // most.
  Candidate weak = ranked(10.0F, 100, 20);
  weak.low_similarity_queries = 1;
  candidates.push_back(weak);
  Candidate no_match = ranked(10.0F, 100, 40);
  no_match.no_match_queries = 1;
  candidates.push_back(no_match);
  Candidate failed = ranked(10.0F, 100, 80);
  failed.expectation_failures = 1;
  failed.low_similarity_queries = 0;
  candidates.push_back(failed);

  rank_candidates(candidates);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> order;
  for (const Candidate& c : candidates) order.emplace_back(c.chunk_size, c.chunk_overlap);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {400, 20},  // a positive NaN has the top place in the total order
      {600, 80}, {200, 40}, {200, 80}, {300, 40}, {100, 20},  // weak
      {100, 40},                                              // no-match
      {100, 80},                                              // failed expectation
  };
  EXPECT_EQ(order, expected);
}

// The first grid has both lists empty and must report the sizes, which shows that they are checked
// before the overlaps.
TEST(ValidateGrid, EmptyListsInOrder) {
  const auto message = [](const ChunkingGrid& grid) {
    try {
      validate_grid(grid);
    } catch (const core::Error& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message({{}, {}}), "optimize requires at least one chunk size");
  EXPECT_EQ(message({{200}, {}}), "optimize requires at least one chunk overlap");
  EXPECT_EQ(message({{200}, {20}}), "no error");
}

}  // namespace
}  // namespace korvane::diagnostics
