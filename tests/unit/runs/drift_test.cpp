/*
 * Checks how two runs of a question are compared. The first tests cover the parts: splitting text
 * into content words, reading a direction from an answer, classifying the change and finding
 * documents added, removed or rescored. Next comes the choice of the document whose words best
 * cover an answer. The last test runs complete comparisons, where the answer change, the retrieval
 * change and the alignment together decide the root cause and the confidence.
 */
#include "runs/drift.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::runs {
namespace {

using model::RetrievedDoc;
using model::RunArtifact;
using Words = std::unordered_set<std::string>;

RetrievedDoc doc(std::string id, std::string text, std::optional<double> score = std::nullopt) {
  return RetrievedDoc{std::move(id), std::move(text), score, std::nullopt, std::nullopt};
}

// Sets only the question, the answer and the documents; everything else in the artifact keeps its
// default, so it cannot cause a difference between two runs.
RunArtifact run(std::string question, std::string answer, std::vector<RetrievedDoc> docs = {}) {
  RunArtifact artifact;
  artifact.question = std::move(question);
  artifact.answer = std::move(answer);
  artifact.retrieved_docs = std::move(docs);
  return artifact;
}

TEST(Drift, ContentWordsAreLowerCasedAlphanumericRunsWithoutStopwords) {
  // The apostrophe splits "didn't" into two words, and single characters such as "t" and "5" are
  // kept.
  EXPECT_EQ(content_words("What was the Q3 revenue? It grew 5%, didn't it?"),
            (Words{"q3", "revenue", "grew", "5", "didn", "t"}));
  // Each character is lower-cased on its own: a capital sigma is never final, and a dotted
  // capital I becomes i with a combining dot. Non-ASCII letters and digits join words.
  EXPECT_EQ(content_words("ΟΔΟΣ İstanbul Straße-Nord ٣x café—bar"),
            (Words{"οδοσ", "i\u0307stanbul", "straße", "nord", "٣x", "café", "bar"}));
  EXPECT_TRUE(content_words("it is what it is").empty());
  // Normalizing folds every run of whitespace, the no-break space included, and trims the ends.
  // Only ASCII letters are lower-cased, so Ü stays, and so does the punctuation.
  EXPECT_EQ(normalize_answer("  Revenue\u00a0 GREW\n5%.  Ünï "), "revenue grew 5%. Ünï");
}

TEST(Drift, DirectionNeedsWordsOfOneKindOnly) {
  EXPECT_EQ(answer_direction("Sales increased in Q3"), Direction::Up);
  EXPECT_EQ(answer_direction("Sales DROPPED in Q3"), Direction::Down);
  EXPECT_EQ(answer_direction("Sales increased but costs fell"), Direction::None);
  // Direction words are matched whole against a fixed set: "increased" counts, but neither
  // "increasing" nor "rose" does. The line above gives None for another reason, since it has words
  // of both kinds.
  EXPECT_EQ(answer_direction("Sales were increasing and rose"), Direction::None);
}

TEST(Drift, ChangeTypes) {
  // The checks go from narrow to broad: equal after normalizing, then opposite directions, then
  // the share of baseline words kept. The reordered sentence keeps all its words but adds none, so
  // it is not more specific, and a baseline made only of stopwords has no words to keep.
  const struct {
    std::string baseline;
    std::string current;
    ChangeType type;
  } cases[] = {
      {"Revenue grew 5%.", "revenue   grew 5%.", ChangeType::Equivalent},
      {"Sales increased in Q3", "Sales dropped in Q3", ChangeType::Contradictory},
      {"Sales increased but costs fell", "Sales dropped", ChangeType::EmphasisShift},
      // Four content words, all kept among six: more specific; two of four, or no new
      // word, is a shift of emphasis.
      {"churn rose sharply in march", "churn rose sharply in march for small teams",
       ChangeType::MoreSpecific},
      {"churn rose sharply in march", "churn rose among small teams", ChangeType::EmphasisShift},
      {"churn rose sharply in march", "In March, churn rose sharply.", ChangeType::EmphasisShift},
      {"it is what it is", "churn rose", ChangeType::EmphasisShift},
      // 7 of 10 kept is exactly 0.7, which counts.
      {"w1 w2 w3 w4 w5 w6 w7 w8 w9 w10", "w1 w2 w3 w4 w5 w6 w7 x1 x2 x3 x4",
       ChangeType::MoreSpecific},
  };
  for (const auto& c : cases) {
    const DiffReport report = compare_artifacts(run("q", c.baseline), run("q", c.current));
    EXPECT_EQ(report.answer_diff.change_type, c.type) << c.baseline << " / " << c.current;
    // Changed means different after normalizing, so a difference in case or spacing alone leaves
    // it false.
    EXPECT_EQ(report.answer_diff.changed, c.type != ChangeType::Equivalent);
  }
}

TEST(Drift, ScoreShiftsCountOnlyBeyondTheThreshold) {
  // The threshold is 0.15 and must be exceeded. Starting from 0.0 makes the move exactly 0.15,
  // whereas 0.80 - 0.65 in doubles would come out just above it. The size of the move counts, not
  // its sign.
  const struct {
    std::optional<double> before;
    std::optional<double> after;
    bool changed;
  } cases[] = {
      {0.80, 0.60, true}, {0.80, 0.70, false},        {0.0, 0.15, false},
      {0.60, 0.80, true}, {std::nullopt, 0.9, false}, {0.9, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const DiffReport report = compare_artifacts(run("q", "a", {doc("d", "t", c.before)}),
                                                run("q", "a", {doc("d", "t", c.after)}));
    EXPECT_EQ(report.retrieval_diff.changed, c.changed);
    ASSERT_EQ(report.retrieval_diff.common_docs.size(), 1U);
    // Both scores must be present for a delta. This tests presence and not value, so a score of
    // 0.0 still counts, and a document lacking one score is still listed as common.
    EXPECT_EQ(report.retrieval_diff.common_docs[0].score_delta.has_value(), c.before && c.after);
  }
}

TEST(Drift, AddedRemovedAndCommonDocumentsAreSortedById) {
  const DiffReport report =
      compare_artifacts(run("q", "a", {doc("z", "t"), doc("m", "t", 0.5), doc("b", "t")}),
                        run("q", "a", {doc("y", "t"), doc("m", "t", 0.25), doc("c", "t")}));
  const auto ids = [](const std::vector<RetrievedDoc>& docs) {
    std::vector<std::string> out;
    for (const auto& d : docs) out.push_back(d.id);
    return out;
  };
  EXPECT_EQ(ids(report.retrieval_diff.added_docs), (std::vector<std::string>{"c", "y"}));
  EXPECT_EQ(ids(report.retrieval_diff.removed_docs), (std::vector<std::string>{"b", "z"}));
  ASSERT_EQ(report.retrieval_diff.common_docs.size(), 1U);
  // The delta is the current score minus the baseline score, so a drop is negative: 0.25 - 0.5 =
  // -0.25, exact in binary.
  EXPECT_EQ(*report.retrieval_diff.common_docs[0].score_delta, -0.25);
}

TEST(Drift, BestAlignedDocumentAndItsTieRule) {
  // Evidence includes the id, the source and metadata keys and string values.
  RetrievedDoc tagged = doc("refunds", "Money back");
  tagged.source = "policy/returns.md";
  tagged.metadata = std::map<std::string, model::Json>{{"window", "thirty days"}, {"n", 30}};
  // The answer has seven content words. The id gives "refunds", the source "returns" and "policy",
  // and the metadata "window", "thirty" and "days", so six are found; the other document has only
  // one.
  const auto best = best_aligned_doc("Refunds: thirty days, returns policy window 30",
                                     {doc("other", "refunds"), tagged});
  ASSERT_TRUE(best);
  EXPECT_EQ(best->id, "refunds");
  EXPECT_EQ(best->overlap, 6.0 / 7.0);  // all but "30": numbers of metadata are not evidence

  // Equal overlaps: the smallest id wins whatever the order; a proper prefix is smaller.
  const auto tie = best_aligned_doc("it is", {doc("b", "x"), doc("ab", "y"), doc("a", "z")});
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->id, "a");
  // "it is" has no content words, so each overlap is 0.0 rather than a division by zero, and a
  // document is still chosen. Only an empty list gives no result.
  EXPECT_EQ(tie->overlap, 0.0);
  EXPECT_FALSE(best_aligned_doc("answer", {}));

  // A word repeated in the evidence counts once, in every document that holds it.
  const auto repeated =
      best_aligned_doc("Alpha beta", {doc("a", "alpha ALPHA alpha"), doc("b", "alpha beta beta")});
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->id, "b");
  // The overlap is the share of distinct answer words found: "a" holds one of two, however often
  // it repeats alpha, while "b" holds both.
  EXPECT_EQ(repeated->overlap, 1.0);
}

TEST(Drift, AlignmentIsAbsentOnlyWhenNeitherRunHasDocuments) {
  EXPECT_FALSE(compare_artifacts(run("q", "a"), run("q", "a")).alignment);
  // The side without documents reports no id and an overlap of 0.0, while the other side is still
  // filled in.
  const DiffReport one_sided = compare_artifacts(run("q", "a"), run("q", "a", {doc("d", "a")}));
  ASSERT_TRUE(one_sided.alignment);
  EXPECT_FALSE(one_sided.alignment->baseline_best_doc_id);
  EXPECT_EQ(one_sided.alignment->baseline_overlap, 0.0);
  EXPECT_EQ(one_sided.alignment->current_best_doc_id, "d");
}

// Every root cause with every row of the confidence table.
TEST(Drift, RootCauseAndConfidence) {
  // Each list differs from this one in a single way: the score alone moves by 0.3, the document is
  // replaced, or a second one is added beside it.
  const std::vector<RetrievedDoc> docs = {doc("plan", "pricing plan tiers", 0.8)};
  const std::vector<RetrievedDoc> shifted = {doc("plan", "pricing plan tiers", 0.5)};
  const std::vector<RetrievedDoc> swapped = {doc("refund", "refund window thirty days", 0.7)};
  const std::vector<RetrievedDoc> extended = {doc("plan", "pricing plan tiers", 0.8),
                                              doc("refund", "refund window thirty days", 0.7)};
  // The overlaps decide between the confidences. For high, the added document covers all four
  // answer words, matching the full overlap of the baseline. In the next case it covers refund and
  // window but not march, 2 of 3 against 1.0, which gives medium. In the mixed case the best match
  // is still "plan", with 3 of 4 words, and not the added document.
  const struct {
    RunArtifact baseline;
    RunArtifact current;
    RootCause cause;
    Confidence confidence;
    std::string reason;
  } cases[] = {
      {run("What was Q3 revenue?", "up", docs), run("What was Q4 revenue?", "up", docs),
       RootCause::NoMeaningfulChange, Confidence::Low,
       "baseline and current questions differ, so run-to-run causality is weak"},
      {run("What was Q3 revenue?", "a", docs), run("what was q3  revenue?", "a", docs),
       RootCause::NoMeaningfulChange, Confidence::High,
       "answer and retrieval remained stable across runs"},
      {run("q", "Sales increased", docs), run("q", "Sales fell", docs),
       RootCause::AnswerGenerationChanged, Confidence::Medium,
       "answer became contradictory while retrieved documents stayed stable"},
      {run("q", "pricing plan", docs), run("q", "pricing tiers", docs),
       RootCause::AnswerGenerationChanged, Confidence::Medium,
       "answer changed while retrieved documents stayed stable"},
      {run("q", "pricing plan", docs), run("q", "pricing tiers", shifted),
       RootCause::RetrievalChanged, Confidence::Low,
       "retrieval change is only score-level without document swaps"},
      {run("q", "pricing plan", docs), run("q", "refund window thirty days", swapped),
       RootCause::RetrievalChanged, Confidence::High,
       "retrieval changed materially and newly added doc 'refund' best aligns with current "
       "answer"},
      // The added document aligns, but less well than the baseline's did.
      {run("q", "pricing plan tiers", docs), run("q", "refund window in march", swapped),
       RootCause::RetrievalChanged, Confidence::Medium,
       "Retrieval changed materially, but both answers remain topically consistent, indicating "
       "a shift in emphasis rather than a contradiction."},
      {run("q", "pricing plan tiers increased", docs),
       run("q", "pricing plan tiers dropped", extended), RootCause::RetrievalChanged,
       Confidence::Medium, "retrieval changed materially, but alignment signal is mixed"},
      {run("q", "a", docs), run("q", "A", extended), RootCause::RetrievalChangedButAnswerStable,
       Confidence::Medium, "retrieval changed, but answer stayed topically consistent"},
      {run("q", "a", docs), run("q", "a", shifted), RootCause::RetrievalChangedButAnswerStable,
       Confidence::Low, "answer is stable and retrieval changed only by score shifts"},
  };
  for (const auto& c : cases) {
    const DiffReport report = compare_artifacts(c.baseline, c.current);
    // The reason is different in each case, so it names the failing one in the test output.
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(report.root_cause, c.cause);
    EXPECT_EQ(report.confidence, c.confidence);
    EXPECT_EQ(report.confidence_reason, c.reason);
    // The report carries the question of the baseline, which matters in the first case, where the
    // two questions differ.
    EXPECT_EQ(report.question, c.baseline.question);
  }
}

}  // namespace
}  // namespace korvane::runs
