/*
 * Checks how read_sim_metrics turns the JSON text of a run into query counts, an average top-1
 * score and per-document top-1 frequencies. There are two routes: a sim_summary object is taken
 * over as it stands, and without one the figures are computed from the retrievals and the
 * thresholds. The tests cover each route, the exact threshold boundaries, and the inputs that must
 * throw. Each test passes its JSON as a string, so no files or shared state are involved.
 */
#include "compare_runs/sim_metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/error.hpp"
#include "core/numbers.hpp"

namespace korvane::compare_runs {
namespace {

TEST(SimMetrics, TheSummaryIsTakenAsWrittenAndTheRetrievalsAreNotRecounted) {
  // The one retrieval scores 0.9, so a recount would give 1 query, an average of 0.9 and nothing
  // weak; any of those would expose a recount. The odd values of top3_freq and findings must not
  // cause an error.
  const SimMetrics metrics = read_sim_metrics(R"({
    "retrievals": [{"ranked": [{"chunk_id": "x.md#0", "score": 0.9}]}],
    "sim_summary": {"queries": 7, "avg_top1_similarity": 0.46723992,
                    "low_similarity_queries": 2, "no_match_queries": 1,
                    "top1_freq": [{"doc_id": "b.md", "count": 3}, {"doc_id": "a.md", "count": 4}],
                    "top3_freq": "ignored"},
    "findings": 12})");
  EXPECT_EQ(metrics.queries, 7U);
  EXPECT_EQ(metrics.avg_top1, 0.46723992F);
  EXPECT_EQ(metrics.weak, 2U);
  EXPECT_EQ(metrics.no_match, 1U);
  ASSERT_EQ(metrics.top1_freq.size(), 2U);
  // b.md stays first although a.md has the higher count and the lower name, so the list is not
  // sorted on reading.
  EXPECT_EQ(metrics.top1_freq[0].doc_id, "b.md");
  EXPECT_EQ(metrics.top1_freq[1].count, 4U);
}

TEST(SimMetrics, RecountedWeakAndNoMatchStartJustBelowTheDefaultThresholds) {
  // nextafter gives the neighbouring float, so each threshold is tested one step above, at and one
  // step below. At exactly 0.25 a query is weak (below 0.35) but still has a match; one step lower
  // it counts in both.
  const struct {
    float top1;
    std::uint64_t weak;
    std::uint64_t no_match;
  } cases[] = {
      {std::nextafter(0.35F, 1.0F), 0, 0}, {0.35F, 0, 0}, {std::nextafter(0.35F, 0.0F), 1, 0},
      {std::nextafter(0.25F, 1.0F), 1, 0}, {0.25F, 1, 0}, {std::nextafter(0.25F, 0.0F), 1, 1},
  };
  for (const auto& c : cases) {
    // json_number writes enough digits to read the same float back; a rounded score would merge
    // the neighbouring cases.
    const SimMetrics metrics =
        read_sim_metrics(R"({"retrievals": [{"ranked": [{"chunk_id": "a#0", "score": )" +
                         core::json_number(c.top1) + "}]}]}");
    EXPECT_EQ(metrics.weak, c.weak) << c.top1;
    EXPECT_EQ(metrics.no_match, c.no_match) << c.top1;
  }
}

// Without a summary: scores 0.5, 0.3, 0.2 and an empty ranking (0), against the file's
// thresholds or the defaults 0.35 and 0.25. Strict comparisons: 0.3 is not below 0.3.
TEST(SimMetrics, RecomputedFromTheRetrievalsWithTheFileOrDefaultThresholds) {
  // The document is the chunk id up to its first '#': "b#x#2" gives b, and "a.md" without a '#'
  // stands for itself. Only the first entry of a ranking counts, so the 0.45 for b#1 adds nothing.
  const std::string retrievals = R"("retrievals": [
      {"ranked": [{"chunk_id": "a.md#0", "score": 0.5}, {"chunk_id": "b#1", "score": 0.45}]},
      {"ranked": [{"chunk_id": "b#x#2", "score": 0.3}]},
      {"ranked": [{"chunk_id": "a.md", "score": 0.2}]},
      {"ranked": []}])";
  const SimMetrics defaults = read_sim_metrics("{" + retrievals + "}");
  EXPECT_EQ(defaults.queries, 4U);
  EXPECT_EQ(defaults.weak, 3U);
  EXPECT_EQ(defaults.no_match, 2U);
  // The comparison is exact, so the sum is written in query order and in float. The empty ranking
  // adds 0 but still counts in the divisor.
  EXPECT_EQ(defaults.avg_top1, (((0.5F + 0.3F) + 0.2F) + 0.0F) / 4.0F);
  ASSERT_EQ(defaults.top1_freq.size(), 2U);  // first-counted order; the empty ranking adds none
  EXPECT_EQ(defaults.top1_freq[0].doc_id, "a.md");
  EXPECT_EQ(defaults.top1_freq[0].count, 2U);
  EXPECT_EQ(defaults.top1_freq[1].doc_id, "b");
  EXPECT_EQ(defaults.top1_freq[1].count, 1U);

  const SimMetrics own = read_sim_metrics(
      "{" + retrievals + R"(, "config": {"low_sim_threshold": 0.3, "no_match_threshold": 0.1}})");
  // Now 0.2 and 0 are below 0.3, and only the empty ranking's 0 is below 0.1.
  EXPECT_EQ(own.weak, 2U);
  EXPECT_EQ(own.no_match, 1U);

  // With no queries the average is 0, not the NaN that 0/0 would give.
  const SimMetrics empty = read_sim_metrics("{}");
  EXPECT_EQ(empty.queries, 0U);
  EXPECT_EQ(empty.avg_top1, 0.0F);
  EXPECT_TRUE(empty.top1_freq.empty());
}

TEST(SimMetrics, InvalidJsonOrAKeyOfTheWrongShapeIsAnError) {
  // The other required keys are present and valid, so the absent no_match_queries is the only
  // reason to fail.
  const std::string summary_lacking_no_match =
      R"({"sim_summary": {"queries": 1, "avg_top1_similarity": 0.5, "low_similarity_queries": 0}})";
  for (const std::string& text : {
           std::string("{"),
           std::string("[]"),
           summary_lacking_no_match,
           std::string(R"({"sim_summary": []})"),
           std::string(R"({"sim_summary": {"queries": -1, "avg_top1_similarity": 0.5,)"
                       R"( "low_similarity_queries": 0, "no_match_queries": 0}})"),
           std::string(R"({"sim_summary": {"queries": 1.5, "avg_top1_similarity": 0.5,)"
                       R"( "low_similarity_queries": 0, "no_match_queries": 0}})"),
           std::string(R"({"sim_summary": {"queries": 1, "avg_top1_similarity": "high",)"
                       R"( "low_similarity_queries": 0, "no_match_queries": 0}})"),
           std::string(R"({"sim_summary": {"queries": 1, "avg_top1_similarity": 0.5,)"
                       R"( "low_similarity_queries": 0, "no_match_queries": 0,)"
                       R"( "top1_freq": [{"doc_id": "a"}]}})"),
           std::string(R"({"retrievals": {}})"),
           std::string(R"({"retrievals": [{"query_id": "q"}]})"),
           std::string(R"({"retrievals": [{"ranked": [{"chunk_id": 3, "score": 0.5}]}]})"),
           // Checked although the summary supplies the metrics.
           std::string(R"({"retrievals": [{"ranked": [{"chunk_id": "a"}]}],)"
                       R"( "sim_summary": {"queries": 1, "avg_top1_similarity": 0.5,)"
                       R"( "low_similarity_queries": 0, "no_match_queries": 0}})"),
           std::string(R"({"config": {"low_sim_threshold": "0.35"}})"),
       }) {
    // std::exception accepts whichever error type the parser or the shape checks throw.
    EXPECT_THROW(read_sim_metrics(text), std::exception) << text;
  }
}

}  // namespace
}  // namespace korvane::compare_runs
