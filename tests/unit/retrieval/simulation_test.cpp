/*
 * Checks what is reported about a set of queries after their chunks have been ranked. Chunk ids
 * are first mapped to documents, the documents are counted per query at several depths, and those
 * counts feed the summary of weak and unmatched queries. Separately, the expected documents of
 * each query are looked up in its ranking to decide pass or fail. The last test fixes the JSON
 * form of these results.
 */
#include "retrieval/simulation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace korvane::retrieval {
namespace {

// A retrieval whose chunks are ranked 1, 2, ... in the order given.
RetrievalResult retrieval(std::string id, std::vector<std::pair<std::string, float>> chunks) {
  // The id is copied and not moved, because the initializers run from left to right and the next
  // one still reads it.
  RetrievalResult result{id, "text of " + id, {}};
  std::uint64_t rank = 0;
  // Ranks follow the order of the list, and the scores are not sorted or checked, so a test must
  // list its chunks best first.
  for (auto& [chunk_id, score] : chunks) result.ranked.push_back({chunk_id, ++rank, score});
  return result;
}

TEST(DocOfChunk, TakesTheTextBeforeTheFirstHash) {
  EXPECT_EQ(doc_of_chunk("guide.md#3"), "guide.md");
  EXPECT_EQ(doc_of_chunk("a#b#3"), "a");
  EXPECT_EQ(doc_of_chunk("no-hash"), "no-hash");
  EXPECT_EQ(doc_of_chunk("#0"), "");
}

TEST(SummarizeSimulation, ThresholdsAreStrictAndFrequenciesKeepFirstCountedOrder) {
  const std::vector<RetrievalResult> retrievals{
      retrieval("at_low", {{"b.md#0", 0.35F}, {"a.md#1", 0.3F}}),
      retrieval("below_low", {{"a.md#0", 0.34999F}, {"a.md#1", 0.3F}, {"a.md#2", 0.2F}}),
      retrieval("at_no_match",
                {{"c.md#0", 0.25F}, {"b.md#1", 0.2F}, {"a.md#0", 0.1F}, {"d.md#0", 0.05F}}),
      retrieval("empty", {}),
  };
  const SimSummary summary = summarize_simulation(retrievals, count_docs(retrievals), 0.35F, 0.25F);
  EXPECT_EQ(summary.queries, 4U);
  // The ids keep the order of the queries. A no-match query is also a low one, so "empty" is in
  // both lists, while "at_low" at exactly 0.35 is in neither.
  EXPECT_EQ(summary.low_similarity_query_ids,
            (std::vector<std::string>{"below_low", "at_no_match", "empty"}));
  EXPECT_EQ(summary.low_similarity_queries, 3U);
  // 0.25 equals the no-match threshold, so only the empty query (top-1 score 0.0) is no-match.
  EXPECT_EQ(summary.no_match_query_ids, (std::vector<std::string>{"empty"}));
  EXPECT_EQ(summary.no_match_queries, 1U);
  // The empty query adds 0.0 to the sum but still counts among the four, which pulls the average
  // down to about 0.2375.
  EXPECT_EQ(summary.avg_top1_similarity, (0.35F + 0.34999F + 0.25F + 0.0F) / 4.0F);
  // The entries stand in the order in which each document was first counted, not by frequency. In
  // the top-3 list below, b.md with 2 therefore comes before a.md with 3.
  EXPECT_EQ(summary.top1_freq, (std::vector<DocFreq>{{"b.md", 1}, {"a.md", 1}, {"c.md", 1}}));
  // a.md three times within one query counts once; d.md at rank 4 does not count.
  EXPECT_EQ(summary.top3_freq, (std::vector<DocFreq>{{"b.md", 2}, {"a.md", 3}, {"c.md", 1}}));
}

// Taking the neighbouring floats on both sides of each threshold tells a strict comparison from a
// non-strict one. Scores from 0.25 up to just below 0.35 are weak but not unmatched.
TEST(SummarizeSimulation, WeakAndNoMatchStartJustBelowTheirThresholds) {
  constexpr float low = 0.35F;
  constexpr float no_match = 0.25F;
  const struct {
    float top1;
    bool weak;
    bool none;
  } cases[] = {
      {std::nextafter(low, 1.0F), false, false},
      {low, false, false},
      {std::nextafter(low, 0.0F), true, false},
      {std::nextafter(no_match, 1.0F), true, false},
      {no_match, true, false},
      {std::nextafter(no_match, 0.0F), true, true},
  };
  for (const auto& c : cases) {
    const std::vector<RetrievalResult> one{retrieval("q", {{"a.md#0", c.top1}})};
    const SimSummary summary = summarize_simulation(one, count_docs(one), low, no_match);
    EXPECT_EQ(summary.low_similarity_queries, c.weak ? 1U : 0U) << c.top1;
    EXPECT_EQ(summary.no_match_queries, c.none ? 1U : 0U) << c.top1;
  }
}

TEST(SummarizeSimulation, NoQueriesGiveZeroAverage) {
  const SimSummary summary = summarize_simulation({}, count_docs({}), 0.35F, 0.25F);
  EXPECT_EQ(summary.queries, 0U);
  // With no queries the average is set to 0.0; dividing 0 by 0 would give NaN, which equals
  // nothing and would fail here.
  EXPECT_EQ(summary.avg_top1_similarity, 0.0F);
  EXPECT_TRUE(summary.top1_freq.empty());
  EXPECT_TRUE(summary.low_similarity_query_ids.empty());
}

TEST(CountDocs, EachDocumentOncePerQueryAtEachDepth) {
  const DocCounts counts = count_docs({
      retrieval("q1", {{"a#0", 0.9F}, {"a#1", 0.8F}, {"b#0", 0.7F}, {"c#0", 0.6F}}),
      retrieval("q2", {{"c#1", 0.9F}}),
      retrieval("empty", {}),
  });
  EXPECT_EQ(counts.top1.freqs(), (std::vector<DocFreq>{{"a", 1}, {"c", 1}}));
  // In q1, c stands at rank 4, so its one count here comes from q2; at full depth both queries
  // count it.
  EXPECT_EQ(counts.top3.freqs(), (std::vector<DocFreq>{{"a", 1}, {"b", 1}, {"c", 1}}));
  EXPECT_EQ(counts.topk.freqs(), (std::vector<DocFreq>{{"a", 1}, {"b", 1}, {"c", 2}}));
  // The empty retrieval still counts in the denominator.
  EXPECT_EQ(counts.rate_topk("c"), 2.0F / 3.0F);
  EXPECT_EQ(counts.rate_top1("b"), 0.0F);
}

TEST(BuildExpectations, RowsForSpecsWithExpectedDocuments) {
  const std::vector<RetrievalResult> retrievals{
      retrieval("dup", {{"x.md#0", 0.9F},
                        {"x.md#1", 0.8F},
                        {"y.md#0", 0.7F},
                        {"z.md#0", 0.6F},
                        {"want.md#4", 0.5F}}),
      retrieval("miss", {{"x.md#0", 0.9F}, {"a#b#3", 0.8F}}),
      retrieval("dup", {{"want.md#0", 0.9F}}),
      retrieval("hashed", {{"a#b#3", 0.4F}}),
  };
  const std::vector<QuerySpec> specs{
      {"dup", "q", {"want.md", "z.md", "nope.md"}},
      {"no_expectations", "q", {}},
      {"miss", "q", {"want.md", "b"}},
      {"hashed", "q", {"a"}},
      {"unknown", "q", {"x.md"}},
  };
  const auto rows = build_expectations(specs, retrievals, 5);
  // Five specs give four rows, since a spec without expected documents gets none. The check must
  // stop the test on failure, because the rows are indexed below.
  ASSERT_EQ(rows.size(), 4U);

  // The first retrieval with the id wins; best rank 4 (z.md) beats 5 (want.md).
  EXPECT_EQ(rows[0].query_id, "dup");
  EXPECT_EQ(rows[0].best_rank, 4U);
  EXPECT_EQ(rows[0].status, Expectation::Pass);
  // These are the distinct documents among the first three chunks. x.md holds ranks 1 and 2, so
  // only two remain, and y.md keeps its chunk rank 3.
  EXPECT_EQ(rows[0].top_docs, (std::vector<std::string>{"x.md", "y.md"}));
  EXPECT_EQ(*rows[0].top_doc_ranks, (std::vector<DocRank>{{"x.md", 1}, {"y.md", 3}}));
  // Expected documents are listed in the order of the spec with their best rank; nope.md was not
  // retrieved and is left out.
  EXPECT_EQ(*rows[0].expected_ranks, (std::vector<DocRank>{{"want.md", 5}, {"z.md", 4}}));

  EXPECT_EQ(rows[1].query_id, "miss");
  EXPECT_EQ(rows[1].best_rank, std::nullopt);
  EXPECT_EQ(rows[1].status, Expectation::Fail);
  EXPECT_EQ(rows[1].top_docs, (std::vector<std::string>{"x.md", "a"}));
  // The query was retrieved but no expected document was found, so the list is present and empty.
  // For "unknown", which has no retrieval at all, both rank lists are absent.
  EXPECT_TRUE(rows[1].expected_ranks->empty());

  EXPECT_EQ(rows[2].best_rank, 1U);  // a#b#3 belongs to document a
  EXPECT_EQ(rows[2].status, Expectation::Pass);

  EXPECT_EQ(rows[3].query_id, "unknown");
  EXPECT_EQ(rows[3].status, Expectation::Fail);
  EXPECT_FALSE(rows[3].top_doc_ranks.has_value());
  EXPECT_FALSE(rows[3].expected_ranks.has_value());
  config::Config top_5;
  top_5.top_k = 5;
  const Simulation simulation = simulation_of(specs, retrievals, top_5);
  // "dup" and "hashed" pass, "miss" and "unknown" fail, and the spec without expectations counts
  // as neither.
  EXPECT_EQ(simulation.passes, 2U);
  EXPECT_EQ(simulation.fails, 2U);

  // "dup" is best at rank 4: it passes with top_k at 4 or above, not below.
  for (const auto& [top_k, status] : {std::pair<std::uint64_t, Expectation>{3, Expectation::Fail},
                                      {4, Expectation::Pass},
                                      {5, Expectation::Pass}}) {
    EXPECT_EQ(build_expectations(specs, retrievals, top_k)[0].status, status) << top_k;
  }
}

TEST(SimulationJson, KeysInOrderAndOptionalRanksLeftOut) {
  ExpectationRow no_retrieval{"q",          {"a.md"},    std::nullopt, {}, Expectation::Fail,
                              std::nullopt, std::nullopt};
  // A missing best rank is still written, as null, whereas the two absent rank lists lose their
  // keys altogether.
  EXPECT_EQ(core::to_json_pretty(to_json(no_retrieval)),
            "{\n  \"query_id\": \"q\",\n  \"expected\": [\n    \"a.md\"\n  ],\n"
            "  \"best_rank\": null,\n  \"top_docs\": [],\n  \"status\": \"FAIL\"\n}");
  // The score must be printed as a float: 0.35F widened to double would read 0.3499999940395355.
  EXPECT_EQ(core::to_json_compact(to_json(retrieval("q", {{"a.md#0", 0.35F}}))),
            "{\"query_id\":\"q\",\"query_text\":\"text of q\","
            "\"ranked\":[{\"chunk_id\":\"a.md#0\",\"score\":0.35,\"rank\":1}]}");
  // Only the embedder is set, so the other printed values come from defaults, and changing one of
  // those breaks this test.
  config::Config config;
  config.embedder = config::NullEmbedderConfig{};
  EXPECT_EQ(core::to_json_compact(to_json(make_report_config(config))),
            "{\"chunk_size\":400,\"chunk_overlap\":40,\"min_tokens\":60,\"max_tokens\":1200,"
            "\"top_k\":5,\"dominant_threshold\":0.3,\"low_sim_threshold\":0.35,"
            "\"no_match_threshold\":0.25,\"embedder\":\"Null\",\"seed\":42}");
}

}  // namespace
}  // namespace korvane::retrieval
