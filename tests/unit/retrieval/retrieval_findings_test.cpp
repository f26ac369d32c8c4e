#include "retrieval/retrieval_findings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace korvane::retrieval {
namespace {

using report::Finding;

// One retrieval per entry; each ranks one chunk of each listed document, in order, with a
// score that falls by 0.1 per rank from `top`.
std::vector<RetrievalResult> retrievals_of(const std::vector<std::vector<std::string>>& queries,
                                           float top = 0.9F) {
  std::vector<RetrievalResult> out;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    RetrievalResult result{"q" + std::to_string(q + 1), "text", {}};
    float score = top;
    for (const auto& doc : queries[q]) {
      result.ranked.push_back({doc + "#0", result.ranked.size() + 1, score});
      score -= 0.1F;
    }
    out.push_back(result);
  }
  return out;
}

// The simulation of these retrievals (and specs) under `config`.
Simulation simulated(std::vector<RetrievalResult> retrievals, const config::Config& config = {},
                     std::vector<QuerySpec> specs = {}) {
  return simulation_of(std::move(specs), std::move(retrievals), config);
}

std::vector<std::string> codes(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& finding : findings) out.push_back(finding.code);
  return out;
}

std::string data_json(const Finding& finding) {
  return core::to_json_compact(core::JsonValue(finding.data));
}

// One chunk per document, each fully tagged and of ordinary size unless changed.
chunker::Corpus corpus_of(const std::vector<std::string>& docs) {
  chunker::Corpus corpus;
  for (const auto& id : docs) {
    loader::Document doc;
    doc.id = id;
    doc.metadata = {{"product", "p"}, {"region", "r"}, {"version", "1"}};
    corpus.documents.push_back(doc);
    corpus.chunks.push_back({id + "#0", id, "text of " + id, {}, 300, {}});
  }
  return corpus;
}

TEST(DominanceFindings, TopOneRateAtOrAboveThreshold) {
  // a wins 4 of 10, b wins exactly 3 of 10 (the default threshold), c wins 2.
  auto retrievals = retrievals_of(
      {{"a", "b"}, {"a"}, {"a"}, {"a"}, {"b"}, {"b", "a"}, {"b"}, {"c"}, {"c"}, {"d"}});
  const auto findings = expectation_and_dominance_findings(simulated(retrievals), {});
  ASSERT_EQ(codes(findings), (std::vector<std::string>{"DOMINANT_DOCUMENT", "DOMINANT_DOCUMENT"}));
  EXPECT_EQ(findings[0].severity, report::Severity::High);
  EXPECT_EQ(findings[0].message, "a appears as top-1 in 40% of queries (top-k 50%)");
  EXPECT_EQ(data_json(findings[0]),
            "{\"doc\":\"a\",\"rate_topk\":0.5,\"rate_top1\":0.4000000059604645}");
  EXPECT_EQ(findings[1].message, "b appears as top-1 in 30% of queries (top-k 40%)");
}

TEST(DominanceFindings, TopOneRateFromTheThresholdOn) {
  // a wins 3 of 10 queries: rate_top1 is 0.3 in single precision; no other document comes close.
  const auto retrievals =
      retrievals_of({{"a"}, {"a"}, {"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}, {"g"}, {"h"}});
  const float rate = 3.0F / 10.0F;
  for (const auto& [threshold, dominant] : {std::pair{std::nextafter(rate, 0.0F), true},
                                            {rate, true},
                                            {std::nextafter(rate, 1.0F), false}}) {
    config::Config config;
    config.dominant_threshold = threshold;
    const auto findings = expectation_and_dominance_findings(simulated(retrievals), config);
    EXPECT_EQ(codes(findings),
              dominant ? std::vector<std::string>{"DOMINANT_DOCUMENT"} : std::vector<std::string>{})
        << threshold;
  }
}

TEST(DominanceFindings, PercentagesRoundHalfToEvenAndRatesAreWidened) {
  // 1 of 8 is 12.5%: printed as 12. 1 of 3 is written as the widened 32-bit third.
  config::Config low_threshold;
  low_threshold.dominant_threshold = 0.1F;
  const auto eighth = expectation_and_dominance_findings(
      simulated(retrievals_of({{"a"}, {"b"}, {"b"}, {"b"}, {"b"}, {"b"}, {"b"}, {"b"}})),
      low_threshold);
  EXPECT_EQ(eighth[0].message, "a appears as top-1 in 12% of queries (top-k 12%)");
  const auto third =
      expectation_and_dominance_findings(simulated(retrievals_of({{"a"}, {"b"}, {"c"}})), {});
  EXPECT_EQ(data_json(third[0]),
            "{\"doc\":\"a\",\"rate_topk\":0.3333333432674408,"
            "\"rate_top1\":0.3333333432674408}");
}

TEST(ExpectationFindings, MissOnlyWhenNoExpectedDocumentIsRanked) {
  const auto retrievals = retrievals_of({{"x", "want"}, {"y", "z"}});
  const std::vector<QuerySpec> specs{
      {"q1", "t", {"want"}},           // rank 2: no finding
      {"q2", "t", {"want", "other"}},  // unranked: one finding
      {"q9", "t", {"want"}},           // no retrieval: nothing
      {"q2", "t", {}},                 // nothing expected
  };
  config::Config config;
  config.dominant_threshold = 0.6F;
  const auto findings =
      expectation_and_dominance_findings(simulated(retrievals, config, specs), config);
  ASSERT_EQ(codes(findings), (std::vector<std::string>{"EXPECTATION_MISS"}));
  EXPECT_EQ(findings[0].severity, report::Severity::Fail);
  EXPECT_EQ(findings[0].message, "Query q2 expected [\"want\", \"other\"], not found in top 5");
  EXPECT_EQ(data_json(findings[0]), "{\"query_id\":\"q2\",\"expected\":[\"want\",\"other\"]}");
}

TEST(DominanceCauses, ExaminedByTopOneOrTopKRate) {
  // big wins no top-1 but sits in 5 of 10 ranked lists (0.5 >= 0.45); mid in 4 of 10 only.
  auto corpus = corpus_of({"big", "mid", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8"});
  for (auto& chunk : corpus.chunks) {
    if (chunk.doc_id == "big" || chunk.doc_id == "mid") chunk.token_count = 2000;
  }
  const auto retrievals = retrievals_of({{"w1", "big"},
                                         {"w2", "big", "mid"},
                                         {"w3", "big", "mid"},
                                         {"w4", "big"},
                                         {"w5", "big", "mid"},
                                         {"w6", "mid"},
                                         {"w7"},
                                         {"w8"},
                                         {"w1"},
                                         {"w2"}});
  const auto findings = dominance_driver_findings(corpus, simulated(retrievals), {});
  ASSERT_EQ(codes(findings), (std::vector<std::string>{"DOMINANCE_CAUSE_HINT"}));
  EXPECT_EQ(findings[0].severity, report::Severity::Medium);
  EXPECT_EQ(findings[0].message, "big dominance likely driven by: oversized chunks");
  EXPECT_EQ(data_json(findings[0]),
            "{\"doc\":\"big\",\"rate_topk\":0.5,\"rate_top1\":0.0,"
            "\"causes\":[\"oversized chunks\"]}");
  EXPECT_TRUE(dominance_driver_findings(corpus, simulated({}), {}).empty());
}

// Whether document `a`, lacking a required metadata key, gets a cause hint (is examined) under
// `dominant_threshold`.
bool a_examined(const std::vector<std::vector<std::string>>& queries, float dominant_threshold) {
  auto corpus = corpus_of({"a", "b", "w"});
  corpus.documents[0].metadata.erase("region");
  config::Config config;
  config.dominant_threshold = dominant_threshold;
  const auto findings =
      dominance_driver_findings(corpus, simulated(retrievals_of(queries), config), config);
  return std::any_of(findings.begin(), findings.end(), [](const Finding& finding) {
    return data_json(finding).starts_with(R"({"doc":"a")");
  });
}

TEST(DominanceCauses, ExaminedFromEitherLimitOn) {
  // Top-k: a is second in 3 of 10 queries (rate_topk 0.3, rate_top1 0). These thresholds put
  // the dominant limit (threshold x 1.5) one step below 0.3, at it and one step above it; one
  // step above 0.2 would round back to 0.3.
  std::vector<std::vector<std::string>> second(10, {"w"});
  for (int i = 0; i < 3; ++i) second[i] = {"w" + std::to_string(i), "a"};
  const float rate = 3.0F / 10.0F;
  const float limit_below = std::nextafter(0.2F, 0.0F);
  const float limit_above = std::nextafter(std::nextafter(0.2F, 1.0F), 1.0F);
  ASSERT_EQ(limit_below * 1.5F, std::nextafter(rate, 0.0F));
  ASSERT_EQ(0.2F * 1.5F, rate);
  ASSERT_EQ(limit_above * 1.5F, std::nextafter(rate, 1.0F));
  // Top-1: a wins 3 of 10 (rate_top1 0.3), far below any dominant limit near 0.45.
  std::vector<std::vector<std::string>> first(10, {"b"});
  for (int i = 0; i < 3; ++i) first[i] = {"a"};
  const struct {
    const std::vector<std::vector<std::string>>& queries;
    float threshold;
    bool examined;
  } cases[] = {
      {second, limit_below, true},  {second, 0.2F, true},
      {second, limit_above, false}, {first, std::nextafter(rate, 0.0F), true},
      {first, rate, true},          {first, std::nextafter(rate, 1.0F), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a_examined(c.queries, c.threshold), c.examined)
        << (&c.queries == &first ? "top-1 " : "top-k ") << c.threshold;
  }
}

// The causes hinted for document `a` when it is the only ranked document of `topk_of_ten`
// of ten queries (and z of the rest).
std::vector<std::string> causes_for(const chunker::Corpus& corpus, int topk_of_ten,
                                    const config::Config& config = {}) {
  std::vector<std::vector<std::string>> queries;
  for (int i = 0; i < 10; ++i)
    queries.push_back(i < topk_of_ten ? std::vector<std::string>{"a"}
                                      : std::vector<std::string>{"z"});
  const auto findings =
      dominance_driver_findings(corpus, simulated(retrievals_of(queries), config), config);
  for (const auto& finding : findings) {
    if (finding.message.starts_with("a ")) {
      std::vector<std::string> causes;
      const auto& members = finding.data.members();
      for (const auto& cause : std::get<core::JsonArray>(members.back().second.storage())) {
        causes.push_back(std::get<std::string>(cause.storage()));
      }
      return causes;
    }
  }
  return {};
}

TEST(DominanceCauses, EachCauseAndItsLimit) {
  using Causes = std::vector<std::string>;
  const auto plain = corpus_of({"a", "b", "c", "z"});
  // Broad coverage from a top-k rate of 0.8 on: 7, 8 and 9 of ten queries.
  const Causes broad{"broad lexical coverage across many queries"};
  EXPECT_EQ(causes_for(plain, 7), Causes{});
  EXPECT_EQ(causes_for(plain, 8), broad);
  EXPECT_EQ(causes_for(plain, 9), broad);

  // chunk_size 400 gives a size limit of 500; the relative limit stays above it here.
  config::Config size_400;
  size_400.chunk_size = 400;
  auto sized = corpus_of({"a", "b", "c", "z"});
  for (auto& chunk : sized.chunks) chunk.token_count = 480;
  sized.chunks[0].token_count = 520;
  EXPECT_EQ(causes_for(sized, 7, size_400), (Causes{"oversized chunks"}));
  sized.chunks[0].token_count = 499;
  EXPECT_EQ(causes_for(sized, 7, size_400), Causes{});
  // Relative to the corpus: 100-token chunks elsewhere make 499 oversized (avg 199.75 x 1.6).
  for (std::size_t i = 1; i < sized.chunks.size(); ++i) sized.chunks[i].token_count = 100;
  EXPECT_EQ(causes_for(sized, 7, size_400), (Causes{"oversized chunks"}));

  // The same text in another document, and a missing required key: no broad-coverage cause.
  auto duplicated = corpus_of({"a", "b", "z"});
  duplicated.chunks[1].text = duplicated.chunks[0].text;
  duplicated.documents[0].metadata.erase("region");
  EXPECT_EQ(causes_for(duplicated, 9),
            (Causes{"duplicate chunk content", "missing metadata fields"}));
  config::Config nothing_required;
  nothing_required.required_metadata.clear();
  EXPECT_EQ(causes_for(duplicated, 9, nothing_required), (Causes{"duplicate chunk content"}));
}

TEST(DominanceCauses, OversizedFromEachSizeLimitOn) {
  using Causes = std::vector<std::string>;
  const Causes oversized{"oversized chunks"};
  // chunk_size 400: the size limit is 500; chunks of 480 elsewhere keep the relative limit
  // (corpus average x 1.6, near 776) out of reach.
  config::Config size_400;
  size_400.chunk_size = 400;
  auto sized = corpus_of({"a", "b", "c", "z"});
  for (auto& chunk : sized.chunks) chunk.token_count = 480;
  // Relative: 80-token chunks elsewhere; a at 160 makes the corpus average 100, whose limit
  // is 160 exactly (159 against 159.6, 161 against 160.4). The size limit stays at 500.
  auto relative = corpus_of({"a", "b", "c", "z"});
  for (auto& chunk : relative.chunks) chunk.token_count = 80;
  const config::Config defaults;
  const struct {
    chunker::Corpus& corpus;
    const config::Config& config;
    std::uint64_t a_tokens;
    bool oversized;
  } cases[] = {
      {sized, size_400, 499, false},   {sized, size_400, 500, true},
      {sized, size_400, 501, true},    {relative, defaults, 159, false},
      {relative, defaults, 160, true}, {relative, defaults, 161, true},
  };
  for (const auto& c : cases) {
    c.corpus.chunks[0].token_count = c.a_tokens;
    EXPECT_EQ(causes_for(c.corpus, 7, c.config), c.oversized ? oversized : Causes{}) << c.a_tokens;
  }
  // A corpus average of 0 sets no relative limit: chunks of 0 tokens are not oversized.
  auto empty_chunks = corpus_of({"a", "b", "z"});
  for (auto& chunk : empty_chunks.chunks) chunk.token_count = 0;
  EXPECT_EQ(causes_for(empty_chunks, 9), Causes{"broad lexical coverage across many queries"});
}

TEST(DominantTop1Rate, LargestShareOverAllRetrievals) {
  EXPECT_EQ(dominant_top1_rate(count_docs({})), std::nullopt);
  EXPECT_EQ(dominant_top1_rate(count_docs(retrievals_of({{}, {}}))), std::nullopt);
  // The empty retrieval still counts in n: 2 of 4.
  EXPECT_EQ(dominant_top1_rate(count_docs(retrievals_of({{"a"}, {"b"}, {"a"}, {}}))), 0.5F);
}

// The gate message, or "pass".
std::string gate(const FailOnThresholds& thresholds, std::uint64_t weak, std::uint64_t no_match,
                 const std::vector<RetrievalResult>& retrievals, std::uint64_t missed = 0) {
  Simulation simulation = simulated(retrievals);
  simulation.summary.low_similarity_queries = weak;
  simulation.summary.no_match_queries = no_match;
  simulation.fails = missed;
  try {
    check_fail_on_gates(thresholds, simulation, config::Config{});
  } catch (const core::ExitCodedError& e) {
    EXPECT_EQ(e.code(), 2);
    return e.what();
  }
  return "pass";
}

TEST(FailOnGates, StrictLimitsCheckedInOrder) {
  const auto half_a = retrievals_of({{"a"}, {"b"}, {"a"}, {"c"}});
  EXPECT_EQ(gate({2, std::nullopt, std::nullopt, std::nullopt}, 2, 9, half_a), "pass");
  EXPECT_EQ(gate({2, 0, 0.0F, std::nullopt}, 3, 9, half_a),
            "Fail: weak queries 3 > threshold 2 (low_sim_threshold 0.35)");
  EXPECT_EQ(gate({std::nullopt, 1, std::nullopt, std::nullopt}, 9, 1, half_a), "pass");
  EXPECT_EQ(gate({std::nullopt, 1, 0.0F, std::nullopt}, 9, 2, half_a),
            "Fail: no-match queries 2 > threshold 1 (no_match_threshold 0.25)");
  EXPECT_EQ(gate({std::nullopt, std::nullopt, 0.5F, std::nullopt}, 9, 9, half_a), "pass");
  EXPECT_EQ(gate({std::nullopt, std::nullopt, 0.49F, std::nullopt}, 9, 9, half_a),
            "Fail: dominant doc rate 0.50 > threshold 0.49");
  EXPECT_EQ(gate({std::nullopt, std::nullopt, 0.0F, std::nullopt}, 9, 9, retrievals_of({{}})),
            "pass");
  EXPECT_EQ(gate({std::nullopt, std::nullopt, std::nullopt, 1}, 9, 9, half_a, 1), "pass");
  EXPECT_EQ(gate({std::nullopt, std::nullopt, 0.5F, 1}, 9, 9, half_a, 2),
            "Fail: missed expectations 2 > threshold 1");
  EXPECT_EQ(gate({std::nullopt, std::nullopt, 0.49F, 0}, 9, 9, half_a, 2),
            "Fail: dominant doc rate 0.50 > threshold 0.49");
}

TEST(FailOnGates, EachLimitPassesUpToItsValue) {
  const auto half_a = retrievals_of({{"a"}, {"b"}, {"a"}, {"c"}});  // dominant rate 0.5
  const std::string weak = "Fail: weak queries 3 > threshold 2 (low_sim_threshold 0.35)";
  const std::string no_match = "Fail: no-match queries 2 > threshold 1 (no_match_threshold 0.25)";
  const std::string dominant = "Fail: dominant doc rate 0.50 > threshold 0.50";
  const struct {
    FailOnThresholds thresholds;
    std::uint64_t weak;
    std::uint64_t no_match;
    std::string result;
  } cases[] = {
      {{2, std::nullopt, std::nullopt, std::nullopt}, 1, 0, "pass"},
      {{2, std::nullopt, std::nullopt, std::nullopt}, 2, 0, "pass"},
      {{2, std::nullopt, std::nullopt, std::nullopt}, 3, 0, weak},
      {{std::nullopt, 1, std::nullopt, std::nullopt}, 0, 0, "pass"},
      {{std::nullopt, 1, std::nullopt, std::nullopt}, 0, 1, "pass"},
      {{std::nullopt, 1, std::nullopt, std::nullopt}, 0, 2, no_match},
      {{std::nullopt, std::nullopt, std::nextafter(0.5F, 1.0F), std::nullopt}, 0, 0, "pass"},
      {{std::nullopt, std::nullopt, 0.5F, std::nullopt}, 0, 0, "pass"},
      {{std::nullopt, std::nullopt, std::nextafter(0.5F, 0.0F), std::nullopt}, 0, 0, dominant},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gate(c.thresholds, c.weak, c.no_match, half_a), c.result)
        << c.weak << " " << c.no_match;
  }
}

}  // namespace
}  // namespace korvane::retrieval
