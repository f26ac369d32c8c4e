/*
 * Checks how count_query_coverage sorts queries into good, weak and none by the score of their
 * first hit. One test feeds a mixed list and also pins the JSON form; the other feeds single
 * queries with scores at each threshold and one float to either side.
 */
#include "diagnostics/query_coverage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace korvane::diagnostics {
namespace {

// One hit is enough, as the band depends on the top-1 score alone.
retrieval::RetrievalResult with_top1(float score) { return {"q", "text", {{"a.md#0", 1, score}}}; }

TEST(QueryCoverage, BandsIncludeTheirLowerBound) {
  config::Config config;  // low 0.35, no-match 0.25
  const std::vector<retrieval::RetrievalResult> retrievals{
      with_top1(0.35F),  // good: equal to low_sim_threshold
      with_top1(0.9F),   // good
      with_top1(0.25F),  // weak: equal to no_match_threshold
      with_top1(0.3499F),
      with_top1(0.2499F),                                  // none
      with_top1(std::numeric_limits<float>::quiet_NaN()),  // none
      {"empty", "text", {}},                               // top-1 0.0: none
  };
  const QueryCoverage coverage = count_query_coverage(retrievals, config);
  // The NaN and the empty result count as queries too, so the three bands add up: 2 + 2 + 3 = 7.
  EXPECT_EQ(coverage.queries, 7U);
  EXPECT_EQ(coverage.good, 2U);
  EXPECT_EQ(coverage.weak, 2U);
  EXPECT_EQ(coverage.none, 3U);
  EXPECT_EQ(core::to_json_compact(core::JsonValue(to_json(coverage))),
            R"({"queries":7,"good":2,"weak":2,"none":3})");
}

TEST(QueryCoverage, EachBandStartsAtItsThreshold) {
  config::Config config;
  config.low_sim_threshold = 0.35F;
  config.no_match_threshold = 0.25F;
  enum Band { Good, Weak, None };
  const struct {
    float top1;
    Band band;
  } cases[] = {
      {std::nextafter(0.35F, 1.0F), Good}, {0.35F, Good}, {std::nextafter(0.35F, 0.0F), Weak},
      {std::nextafter(0.25F, 1.0F), Weak}, {0.25F, Weak}, {std::nextafter(0.25F, 0.0F), None},
  };
  for (const auto& c : cases) {
    const QueryCoverage coverage = count_query_coverage({with_top1(c.top1)}, config);
    // Checking all three counts shows that the query lands in its band and in no other.
    EXPECT_EQ(coverage.good, c.band == Good ? 1U : 0U) << c.top1;
    EXPECT_EQ(coverage.weak, c.band == Weak ? 1U : 0U) << c.top1;
    EXPECT_EQ(coverage.none, c.band == None ? 1U : 0U) << c.top1;
  }
}

}  // namespace
}  // namespace korvane::diagnostics
