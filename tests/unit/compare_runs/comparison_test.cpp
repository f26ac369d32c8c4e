/*
 * Compares the metrics of two simulation runs and checks the result, from the dominant top-one
 * document through per-document changes and the verdict to the JSON report. Higher average
 * similarity counts as better, while more weak matches, more missing matches or a higher dominant
 * rate count as worse.
 */
#include "compare_runs/comparison.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"

namespace korvane::compare_runs {
namespace {

// Takes the average before the two counts, while SimMetrics stores it after them, so the arguments
// are reordered here.
SimMetrics run(std::uint64_t queries, float avg, std::uint64_t weak, std::uint64_t no_match,
               std::vector<DocCount> top1) {
  return {queries, weak, no_match, avg, std::move(top1)};
}

TEST(Comparison, DominantDocumentTiesGoToTheSmallerIdWhateverTheOrder) {
  const Dominant tie = dominant_doc(run(10, 0.5F, 0, 0, {{"b.md", 4}, {"a.md", 4}, {"c.md", 2}}));
  EXPECT_EQ(tie.doc_id, "a.md");
  // The rate divides by the number of queries, not by the number of documents listed.
  EXPECT_EQ(tie.rate, 4.0F / 10.0F);
  EXPECT_EQ(dominant_doc(run(10, 0.5F, 0, 0, {{"a.md", 4}, {"b.md", 4}})).doc_id, "a.md");
  // "B" sorts before "a" in byte order.
  EXPECT_EQ(dominant_doc(run(3, 0.5F, 0, 0, {{"a", 1}, {"B", 1}})).doc_id, "B");
  EXPECT_EQ(dominant_doc(run(7, 0.5F, 0, 0, {{"a", 1}, {"z", 3}})).rate, 3.0F / 7.0F);

  // With zero queries there is nothing to divide by: no document is named and the rate is 0, even
  // though the list has an entry.
  const Dominant no_queries = dominant_doc(run(0, 0.0F, 0, 0, {{"a.md", 2}}));
  EXPECT_FALSE(no_queries.doc_id);
  EXPECT_EQ(no_queries.rate, 0.0F);
  EXPECT_FALSE(dominant_doc(run(5, 0.1F, 5, 5, {})).doc_id);
}

TEST(Comparison, TopOneDocumentsSortByAfterThenId) {
  // A document found in one run only counts as 0 in the other. "b" goes from 0 to 2 and "a" from 1
  // to 0, so deltas must be signed.
  const Comparison c = compare_runs(run(6, 0.5F, 0, 0, {{"z", 3}, {"m", 2}, {"a", 1}}),
                                    run(6, 0.5F, 0, 0, {{"b", 2}, {"m", 2}, {"z", 2}}));
  std::vector<std::string> order;
  for (const DocDelta& doc : c.top1_docs) order.push_back(doc.doc_id);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "m", "z", "a"}));
  EXPECT_EQ(c.top1_docs[0].before, 0U);
  EXPECT_EQ(c.top1_docs[0].delta, 2);
  EXPECT_EQ(c.top1_docs[2].delta, -1);
  EXPECT_EQ(c.top1_docs[3].after, 0U);
  EXPECT_EQ(c.top1_docs[3].delta, -1);
}

// Floats move only past a margin of 1e-6; counts on any strict change.
TEST(Comparison, MetricsAndVerdict) {
  // A rise of about 0.0000005 stays inside the margin and one of about 0.0000025 passes it. In the
  // fourth case the dominant rate goes from 4/10 to 6/12, which is worse. Two metrics against two,
  // or one against one, end NEUTRAL.
  const struct {
    SimMetrics before;
    SimMetrics after;
    std::vector<std::string> improved;
    std::vector<std::string> regressed;
    std::string verdict;
  } cases[] = {
      {run(10, 0.5F, 2, 1, {{"a", 4}}), run(10, 0.5F, 2, 1, {{"a", 4}}), {}, {}, "NEUTRAL"},
      {run(10, 0.5F, 2, 1, {}), run(10, 0.5000005F, 2, 1, {}), {}, {}, "NEUTRAL"},
      {run(10, 0.5F, 2, 1, {}),
       run(10, 0.5000025F, 2, 1, {}),
       {"avg_top1_similarity"},
       {},
       "IMPROVED"},
      {run(10, 0.6F, 2, 1, {{"a", 4}}),
       run(12, 0.5F, 1, 0, {{"a", 6}}),
       {"weak_matches", "no_matches"},
       {"avg_top1_similarity", "top1_dominant_rate"},
       "NEUTRAL"},
      {run(10, 0.6F, 2, 1, {{"a", 4}}),
       run(10, 0.6F, 3, 1, {{"a", 3}}),
       {"top1_dominant_rate"},
       {"weak_matches"},
       "NEUTRAL"},
      {run(10, 0.6F, 2, 1, {}), run(10, 0.6F, 2, 2, {}), {}, {"no_matches"}, "REGRESSED"},
  };
  for (const auto& c : cases) {
    const Comparison result = compare_runs(c.before, c.after);
    EXPECT_EQ(result.improved_metrics, c.improved) << c.verdict;
    EXPECT_EQ(result.regressed_metrics, c.regressed) << c.verdict;
    EXPECT_EQ(result.verdict, c.verdict);
    // A different number of queries is flagged separately and appears in neither metric list.
    EXPECT_EQ(result.query_count_mismatch, c.before.queries != c.after.queries);
  }
}

TEST(Comparison, JsonKeysInReportOrderWithNullForNoDominantDocument) {
  // One metric improves and two regress, so the verdict is REGRESSED despite the better average.
  const Comparison c = compare_runs(run(0, 0.0F, 0, 0, {}), run(2, 0.35F, 1, 0, {{"a.md", 2}}));
  // The text must match exactly, including key order and indentation. The float 0.35 prints in its
  // short form, without the extra digits that widening to double would show.
  EXPECT_EQ(core::to_json_pretty(to_json(c)), R"({
  "meta": {
    "schema_version": "1",
    "tool_version": "0.1.3",
    "command": "compare-runs"
  },
  "queries_before": 0,
  "queries_after": 2,
  "query_count_mismatch": true,
  "avg_top1_similarity_before": 0.0,
  "avg_top1_similarity_after": 0.35,
  "weak_before": 0,
  "weak_after": 1,
  "no_match_before": 0,
  "no_match_after": 0,
  "top1_dominant_doc_before": null,
  "top1_dominant_rate_before": 0.0,
  "top1_dominant_doc_after": "a.md",
  "top1_dominant_rate_after": 1.0,
  "top1_docs": [
    {
      "doc_id": "a.md",
      "before": 0,
      "after": 2,
      "delta": 2
    }
  ],
  "verdict": "REGRESSED",
  "improved_metrics": [
    "avg_top1_similarity"
  ],
  "regressed_metrics": [
    "weak_matches",
    "top1_dominant_rate"
  ]
})");
}

}  // namespace
}  // namespace korvane::compare_runs
