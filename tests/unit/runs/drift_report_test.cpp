/*
 * Checks the text made from a finished comparison of two runs. The reports are filled in by hand,
 * so only the wording, selection and layout are tested and not how a cause or a confidence is
 * worked out. One test covers the short excerpt of a document, and the others render whole
 * reports.
 */
#include "runs/drift_report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvane::runs {
namespace {

using model::RetrievedDoc;

RetrievedDoc doc(std::string id, std::string text, std::optional<double> score = std::nullopt) {
  return RetrievedDoc{std::move(id), std::move(text), score, std::nullopt, std::nullopt};
}

TEST(DriftReport, DocSnippet) {
  // The limit is 120 characters, not bytes: é takes two bytes in UTF-8, yet the 120-character text
  // stays whole. The 200-character one keeps 100 + 1 + 16 = 117 characters, and the three dots
  // bring it to 120.
  const std::string long_text = std::string(100, 'a') + "é" + std::string(99, 'b');  // 200 chars
  const std::string exact = std::string(119, 'x') + "é";                             // 120 chars
  EXPECT_EQ(doc_snippet(doc("d", "a  b\n\tc", 0.8234)), " (score 0.82) \"a b c\"");
  EXPECT_EQ(doc_snippet(doc("d", "plain")), " \"plain\"");
  EXPECT_EQ(doc_snippet(doc("d", " \n ")), "");
  // 0.125 is exact in binary and lies halfway between two results, so it rounds to the even digit,
  // 0.12.
  EXPECT_EQ(doc_snippet(doc("d", "", 0.125)), " (score 0.12)");
  EXPECT_EQ(doc_snippet(doc("d", exact)), " \"" + exact + "\"");
  EXPECT_EQ(doc_snippet(doc("d", long_text)),
            " \"" + std::string(100, 'a') + "é" + std::string(16, 'b') + "...\"");
}

// Only score shifts: the three largest moves past 0.15, equal moves by id, sign always shown.
TEST(DriftReport, ScoreShiftListing) {
  DiffReport report;
  report.question = "q";
  report.answer_diff = {false, ChangeType::Equivalent, "a", "a"};
  report.retrieval_diff.changed = true;
  // The delta is stored as given, which keeps a and b exactly equal; 0.4 - 0.1 in doubles would be
  // 0.30000000000000004 and break the tie.
  const auto common = [](std::string id, double before, double delta) {
    return CommonDoc{std::move(id), before, before + delta, delta};
  };
  // e moves furthest, though downwards, then come a and b. c is past the threshold but fourth, d
  // moves too little, and f has no earlier score and so no delta.
  report.retrieval_diff.common_docs = {
      common("a", 0.1, 0.3), common("b", 0.2, 0.3),  common("c", 0.5, 0.2),
      common("d", 0.5, 0.1), common("e", 0.9, -0.4), {"f", std::nullopt, 0.5, std::nullopt}};
  report.root_cause = RootCause::RetrievalChangedButAnswerStable;
  report.confidence = Confidence::Low;
  report.confidence_reason = "answer is stable and retrieval changed only by score shifts";
  EXPECT_EQ(render_diff_text(report),
            "Korvane Diff\n"
            "===========\n"
            "\n"
            "Question:\n"
            "q\n"
            "\n"
            "Answer changed:\n"
            "- No (answer text is unchanged)\n"
            "\n"
            "Change type:\n"
            "- equivalent\n"
            "\n"
            "Retrieval changed:\n"
            "- Added top docs: none\n"
            "- Removed top docs: none\n"
            "- Score-shifted common docs:\n"
            "  * e: 0.900 -> 0.500 (Δ -0.400)\n"
            "  * a: 0.100 -> 0.400 (Δ +0.300)\n"
            "  * b: 0.200 -> 0.500 (Δ +0.300)\n"
            "\n"
            "Likely root cause:\n"
            "- Retrieval changed, but answer text stayed stable.\n"
            "\n"
            "Confidence: LOW\n"
            "Reason: answer is stable and retrieval changed only by score shifts\n");
}

// The three sentences of a retrieval-caused change.
TEST(DriftReport, RetrievalChangedSentences) {
  DiffReport report;
  report.answer_diff = {true, ChangeType::EmphasisShift, "old", "refund window thirty days"};
  report.root_cause = RootCause::RetrievalChanged;
  report.retrieval_diff.changed = true;
  report.retrieval_diff.added_docs = {doc("refund", "refund window"), doc("misc", "nothing")};
  report.alignment = EvidenceAlignment{"plan", "refund", 1.0, 0.5};
  // Renders the report as it stands at each call, so the edits between the checks add up. The 21
  // skipped characters are the heading, its line break and the dash with its space.
  const auto cause = [&] {
    const std::string text = render_diff_text(report);
    const std::size_t start = text.find("Likely root cause:\n- ") + 21;
    return text.substr(start, text.find('\n', start) - start);
  };
  EXPECT_EQ(cause(),
            "The addition of 'refund' likely introduced more specific reporting guidance into the "
            "answer.");
  // "kept" is not among the added documents, so the sentence gains its second half.
  report.alignment->current_best_doc_id = "kept";
  EXPECT_EQ(cause(),
            "The addition of 'refund' likely introduced more specific reporting guidance into the "
            "answer, even though 'kept' remains the closest lexical match.");
  report.alignment.reset();
  EXPECT_EQ(cause(),
            "The addition of 'refund' likely introduced more specific reporting guidance into the "
            "answer, even though '<none>' remains the closest lexical match.");
  // The new answer shares no word with either added document, so none can be named and the general
  // sentence is used.
  report.answer_diff.current_answer = "unrelated words entirely here now";
  EXPECT_EQ(cause(), "Document-level retrieval changes likely caused the observed answer drift.");
}

}  // namespace
}  // namespace korvane::runs
