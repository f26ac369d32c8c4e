/*
 * Checks how a chunk is scored against a query and how scored chunks are put in order. The tests
 * build up from the parts: keyword tokens and cosine similarity, then the explanation that adds
 * the boosts and subtracts the length penalty, then ranking over ready vectors, and last a whole
 * corpus ranked through the embedding cache. Most scores are compared as exact floats, so a
 * changed order of arithmetic can fail a test.
 */
#include "retrieval/scoring.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "embeddings/null_embedder.hpp"
#include "ranking/score_formula.hpp"
#include "support/temp_dir.hpp"

namespace korvane::retrieval {
namespace {

chunker::Chunk chunk(std::string id, std::string text, std::uint64_t tokens = 5) {
  return {std::move(id), "doc", std::move(text), {}, tokens, {}};
}

// A new embedder serves each call, so the tests count on equal text giving equal vectors. On an
// empty batch result, at(0) would throw.
embeddings::Vector embed(std::string_view text) {
  embeddings::NullEmbedder embedder;
  const std::string_view texts[] = {text};
  return embedder.embed_batch(texts).at(0);
}

// Tokens form a set, so CamelCase and camelcase count once. Runs of a single character are
// dropped, which leaves nothing of "c++ x" and only 22 of "a b 1 22".
TEST(KeywordTokens, LowerCasesAndSplitsOnAnythingButAsciiAlnum) {
  using Set = std::set<std::string>;
  struct Case {
    std::string text;
    Set expected;
  };
  const std::vector<Case> cases = {
      {"Our refund policy lasts 30 days.", {"our", "refund", "policy", "lasts", "30", "days"}},
      {"c++ x", {}},
      {"café", {"caf"}},
      {"snake_case CamelCase camelcase", {"snake", "case", "camelcase"}},
      {"a b 1 22", {"22"}},
      {"ÀB", {}},                   // à is not ASCII: only "b" is left, too short
      {"\u212Aelvin", {"kelvin"}},  // the Kelvin sign lower-cases to an ASCII k
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keyword_tokens(c.text), c.expected) << c.text;
}

// An empty or all-zero vector has no direction and gives 0.0. For (1, 2) and (2, 4) the dot
// product is 10 and the squared norms are 5 and 20; the root of 100 is 10, hence 1.0.
TEST(CosineSimilarity, Cases) {
  using V = std::vector<float>;
  struct Case {
    V q, c;
    float expected;
  };
  const std::vector<Case> cases = {
      {{}, {1.0F}, 0.0F},
      {{0.0F, 0.0F}, {1.0F, 1.0F}, 0.0F},
      {{1.0F, 0.0F}, {0.0F, 0.0F}, 0.0F},
      {{1.0F, 2.0F}, {2.0F, 4.0F}, 1.0F},
      {{1.0F, 0.0F, 5.0F}, {1.0F, 0.0F}, 1.0F},  // elements beyond the shorter length ignored
      {{1.0F, 0.0F}, {-1.0F, 0.0F}, -1.0F},
      {{3.4e38F, 3.4e38F}, {1.0F, 1.0F}, 0.0F},  // qq overflows: not finite, so 0.0
  };
  for (const Case& c : cases) EXPECT_EQ(cosine_similarity(c.q, c.c), c.expected);
}

TEST(ExplainScore, WorkedExample) {
  const std::string query = "refund policy";
  const chunker::Chunk c = chunk("policy.md#0", "Our refund policy lasts 30 days.", 6);
  const float similarity = cosine_similarity(embed(query), embed(c.text));
  // Comparing the bits demands this exact float, the next one above 0.75; 0.75 itself would fail.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(similarity), std::bit_cast<std::uint32_t>(0.75000006F));
  const ScoreExplanation e = explain_score(query, c, similarity);
  EXPECT_EQ(e.chunk_id, "policy.md#0");
  EXPECT_EQ(e.keyword_overlap, 2U);
  EXPECT_EQ(e.keyword_overlap_norm, 1.0F);
  EXPECT_EQ(e.keyword_boost, 0.15F);
  EXPECT_TRUE(e.phrase_match);
  EXPECT_EQ(e.phrase_boost, 0.08F);
  EXPECT_EQ(e.token_count, 6U);
  EXPECT_EQ(e.metadata_boost, 0.0F);
  EXPECT_EQ(e.length_penalty, 0.0F);
  // Float addition is not associative, so the expected value repeats the order of the sum; another
  // grouping could differ in the last bit.
  EXPECT_EQ(e.total_score, ((0.75000006F + 0.15F) + 0.08F) - 0.0F);
  EXPECT_EQ(fmt::format("{:.3f}", e.total_score), "0.980");
}

TEST(ExplainScore, EdgeComponents) {
  // No keyword tokens in the query: the norm is 0.0, not a division by zero; the phrase
  // can still match.
  const ScoreExplanation single = explain_score("a", chunk("x", "A cat"), 0.0F);
  EXPECT_EQ(single.keyword_overlap_norm, 0.0F);
  EXPECT_TRUE(single.phrase_match);
  // An empty query matches every chunk as a phrase.
  EXPECT_TRUE(explain_score("", chunk("x", "anything"), 0.0F).phrase_match);
  // The query is not trimmed.
  EXPECT_FALSE(explain_score("cat ", chunk("x", "a cat"), 0.0F).phrase_match);
  // Full lower-casing on both sides.
  EXPECT_TRUE(explain_score("ÉTÉ", chunk("x", "un été chaud"), 0.0F).phrase_match);
  // One of the two query words is in the chunk: the norm is 0.5 and the boost 0.075. The whole
  // phrase is absent and adds 0.0, for a total of 0.575.
  const ScoreExplanation half = explain_score("refund window", chunk("x", "refund"), 0.5F);
  EXPECT_EQ(half.keyword_overlap, 1U);
  EXPECT_EQ(half.keyword_overlap_norm, 0.5F);
  EXPECT_EQ(half.keyword_boost, 0.5F * 0.15F);
  EXPECT_EQ(half.total_score, (0.5F + 0.5F * 0.15F) + 0.0F - 0.0F);
}

// The penalty starts above 800 tokens and grows by 1/800 per token up to a cap of 0.3: 1000 tokens
// give 200 / 800 = 0.25, and 1040 just reach the cap.
TEST(LengthPenalty, Thresholds) {
  const std::vector<std::pair<std::uint64_t, float>> cases = {
      {0, 0.0F}, {800, 0.0F}, {801, 0.00125F}, {1000, 0.25F}, {1040, 0.3F}, {5000, 0.3F}};
  for (const auto& [tokens, expected] : cases) {
    EXPECT_EQ(ranking::length_penalty(tokens), expected) << tokens;
    // The text stays one letter long while the count varies, so the penalty must come from the
    // stored token count.
    EXPECT_EQ(explain_score("q", chunk("x", "t", tokens), 0.0F).length_penalty, expected);
  }
}

std::vector<std::string> ranked_ids(const std::vector<ScoredChunk>& ranked) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    EXPECT_EQ(ranked[i].rank, i + 1);
    out.push_back(ranked[i].chunk_id);
  }
  return out;
}

TEST(RankEmbedded, OrderTiesTopKAndUnknownChunks) {
  const std::vector<chunker::Chunk> chunks = {
      chunk("a#0", "shipping times"), chunk("a#1", "refund policy details"),
      chunk("b#2", "shipping times"), chunk("b#3", "unrelated")};
  const ChunksById by_id = chunks_by_id(chunks);
  // Vector order, not corpus order, breaks ties: b#2 before a#0.
  std::vector<embeddings::ChunkVector> vectors = {{"b#2", embed("shipping times")},
                                                  {"ghost#9", embed("refund policy")},
                                                  {"a#1", embed("refund policy details")},
                                                  {"a#0", embed("shipping times")},
                                                  {"b#3", embed("unrelated")}};
  const auto query = embed("shipping");
  // ghost#9 has a vector but no chunk, so it is skipped without using up a rank. A top_k above the
  // number of known chunks returns them all.
  const auto all = rank_embedded(vectors, by_id, "shipping", query, 10);
  EXPECT_EQ(ranked_ids(all), (std::vector<std::string>{"b#2", "a#0", "a#1", "b#3"}));
  // Both chunks hold the same text and score the same, so only the tie rule can have put b#2
  // first.
  EXPECT_EQ(all[0].score, all[1].score);
  EXPECT_GT(all[1].score, all[2].score);

  EXPECT_EQ(ranked_ids(rank_embedded(vectors, by_id, "shipping", query, 1)),
            (std::vector<std::string>{"b#2"}));
  EXPECT_TRUE(rank_embedded(vectors, by_id, "shipping", query, 0).empty());
  EXPECT_TRUE(rank_embedded({}, by_id, "shipping", query, 5).empty());
}

TEST(RankQuery, ExplainsEveryResultThroughTheCache) {
  const korvane::testing::TempDir temp;
  // Not created up front: ranking makes the cache directory itself.
  const std::string dir = (temp.path() / "cache").string();
  config::Config config;
  config.cache_dir = dir;
  config.top_k = 2;
  chunker::Corpus corpus;
  corpus.chunks = {chunk("refund.md#0", "Our refund policy lasts 30 days.", 6),
                   chunk("ship.md#1", "Shipping takes a week.", 4),
                   chunk("misc.md#2", "Nothing here", 2)};
  // The helper gives every chunk the same document id; a different one here shows that the result
  // carries the id of its own chunk.
  corpus.chunks[0].doc_id = "refund.md";
  embeddings::NullEmbedder embedder;
  const auto results = rank_query(corpus, embedder, "refund policy", config);
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results[0].rank, 1U);
  EXPECT_EQ(results[0].chunk_id, "refund.md#0");
  EXPECT_EQ(results[0].doc_id, "refund.md");
  EXPECT_EQ(results[0].score, results[0].explanation.total_score);
  EXPECT_EQ(results[0].explanation.similarity, 0.75000006F);
  EXPECT_EQ(results[1].rank, 2U);
  EXPECT_TRUE(std::filesystem::exists(dir + "/embeddings.json"));
}

}  // namespace
}  // namespace korvane::retrieval
