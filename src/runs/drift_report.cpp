/*
 * Turns a finished DiffReport into the text a person reads. render_diff_text appends the sections
 * to one string in a fixed order: question, answer, change type, retrieval, evidence, root cause,
 * confidence. The helpers either return a phrase for it or append whole lines to that same string.
 * The verdicts are taken from the report as they stand; the one thing worked out here is which
 * added document the current answer matches best, for the wording of the root cause.
 */
#include "runs/drift_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/numbers.hpp"
#include "core/text.hpp"

namespace korvane::runs {
namespace {

// Counts characters, the three dots of a cut text included.
constexpr std::size_t k_snippet_chars = 120;
constexpr std::size_t k_score_shifts_shown = 3;

std::string_view change_label(ChangeType type) {
  switch (type) {
    case ChangeType::Equivalent: return "equivalent";
    case ChangeType::EmphasisShift: return "emphasis shift (non-contradictory)";
    case ChangeType::MoreSpecific: return "more specific (non-contradictory)";
    case ChangeType::Contradictory: return "contradictory";
  }
  // Reached only by a value outside the enumerators. Without a default case the compiler can warn
  // when a new enumerator has no label.
  return "";
}

std::string_view confidence_label(Confidence confidence) {
  switch (confidence) {
    case Confidence::Low: return "LOW";
    case Confidence::Medium: return "MEDIUM";
    case Confidence::High: return "HIGH";
  }
  return "";
}

bool is_added(const DiffReport& report, const std::string& id) {
  const auto& added = report.retrieval_diff.added_docs;
  return std::any_of(added.begin(), added.end(), [&](const auto& doc) { return doc.id == id; });
}

// Three causes have a fixed sentence. RetrievalChanged leaves the switch and gets the most
// specific sentence the evidence supports, tried in order: the closest document is new, some added
// document matches well enough, or neither.
std::string root_cause_sentence(const DiffReport& report) {
  switch (report.root_cause) {
    case RootCause::NoMeaningfulChange: return "No meaningful answer or retrieval change detected.";
    case RootCause::AnswerGenerationChanged:
      return "Answer changed while retrieval stayed stable; generation behavior likely changed.";
    case RootCause::RetrievalChangedButAnswerStable:
      return "Retrieval changed, but answer text stayed stable.";
    case RootCause::RetrievalChanged: break;
  }
  const auto& alignment = report.alignment;
  const std::optional<std::string> current_best =
      alignment ? alignment->current_best_doc_id : std::nullopt;
  if (current_best && is_added(report, *current_best)) {
    return fmt::format(
        "The addition of '{}' likely introduced more specific reporting guidance into the answer.",
        *current_best);
  }
  // The closest document overall is not a new one here, so the added documents are ranked among
  // themselves.
  const auto added_best =
      best_aligned_doc(report.answer_diff.current_answer, report.retrieval_diff.added_docs);
  // The overlap is a share of the answer's content words: of 20 words, 3 found in the document
  // (0.15) are enough, 2 (0.10) are not.
  if (added_best && added_best->overlap >= 0.15) {
    return fmt::format(
        "The addition of '{}' likely introduced more specific reporting guidance into the answer, "
        "even though '{}' remains the closest lexical match.",
        added_best->id, current_best.value_or("<none>"));
  }
  return "Document-level retrieval changes likely caused the observed answer drift.";
}

void doc_lines(std::string& out, std::string_view title, std::string_view marker,
               const std::vector<model::RetrievedDoc>& docs) {
  // An empty list still gets its line, so a report with additions alone also says that nothing was
  // removed.
  if (docs.empty()) {
    out += fmt::format("- {} top docs: none\n", title);
    return;
  }
  out += fmt::format("- {} top docs:\n", title);
  for (const auto& doc : docs) out += fmt::format("  {} {}{}\n", marker, doc.id, doc_snippet(doc));
}

// The common documents whose score moved past the threshold, largest move first.
void score_shift_lines(std::string& out, const std::vector<CommonDoc>& common) {
  // Pointers into `common`, which must stay unchanged while they are in use.
  std::vector<const CommonDoc*> shifted;
  for (const CommonDoc& doc : common) {
    // A move of exactly the threshold is not listed, nor is a document without a delta.
    if (doc.score_delta && std::abs(*doc.score_delta) > k_score_shift_threshold) {
      shifted.push_back(&doc);
    }
  }
  if (shifted.empty()) return;
  std::sort(shifted.begin(), shifted.end(), [](const CommonDoc* a, const CommonDoc* b) {
    const double da = std::abs(*a->score_delta);
    const double db = std::abs(*b->score_delta);
    // Equal moves go by id, because std::sort does not keep the order of equal elements.
    return da != db ? da > db : a->id < b->id;
  });
  out += "- Score-shifted common docs:\n";
  const std::size_t shown = std::min(shifted.size(), k_score_shifts_shown);
  for (std::size_t i = 0; i < shown; ++i) {
    const CommonDoc& doc = *shifted[i];
    // Both scores are read unchecked: a delta is present only when both of them are.
    out += fmt::format(
        "  * {}: {} -> {} (Δ {})\n", doc.id, core::format_fixed(*doc.baseline_score, 3),
        core::format_fixed(*doc.current_score, 3), core::format_signed(*doc.score_delta, 3));
  }
}

}  // namespace

// The result starts with a blank so that it can follow the id directly; it is empty when the
// document has neither score nor text.
std::string doc_snippet(const model::RetrievedDoc& doc) {
  const std::string score =
      doc.score ? fmt::format(" (score {})", core::format_fixed(*doc.score, 2)) : std::string();
  std::string snippet;
  for (const std::string_view piece : core::split_white_space(doc.text)) {
    if (!snippet.empty()) snippet += ' ';
    snippet += piece;
  }
  // Cut by characters, never inside one.
  std::size_t chars = 0;
  std::size_t cut = 0;  // byte length of the first 117 characters
  for (std::size_t pos = 0; pos < snippet.size();) {
    core::next_code_point(snippet, pos);
    ++chars;
    // `pos` is already past the character just read, so after 117 two-byte characters `cut` is
    // 234.
    if (chars == k_snippet_chars - 3) cut = pos;
  }
  // A text of exactly 120 characters stays whole; one of 121 becomes its first 117 and three dots.
  if (chars > k_snippet_chars) snippet = snippet.substr(0, cut) + "...";
  if (snippet.empty()) return score;
  return fmt::format("{} \"{}\"", score, snippet);
}

std::string render_diff_text(const DiffReport& report) {
  std::string out = "Korvane Diff\n" + std::string(11, '=') + "\n\n";
  out += fmt::format("Question:\n{}\n\n", report.question);

  out += "Answer changed:\n";
  if (report.answer_diff.changed) {
    out += fmt::format("- Baseline: {}\n- Current:  {}\n", report.answer_diff.baseline_answer,
                       report.answer_diff.current_answer);
  } else {
    out += "- No (answer text is unchanged)\n";
  }
  out += fmt::format("\nChange type:\n- {}\n\n", change_label(report.answer_diff.change_type));

  out += "Retrieval changed:\n";
  const RetrievalDiff& retrieval = report.retrieval_diff;
  if (!retrieval.changed) {
    out += "- No meaningful retrieval changes detected\n";
  } else {
    doc_lines(out, "Added", "+", retrieval.added_docs);
    doc_lines(out, "Removed", "-", retrieval.removed_docs);
    // Score moves are listed only when they alone make up the retrieval change; beside added or
    // removed documents they are left out.
    if (retrieval.added_docs.empty() && retrieval.removed_docs.empty()) {
      score_shift_lines(out, retrieval.common_docs);
    }
  }
  out += "\n";

  if (const auto& alignment = report.alignment) {
    out += "Evidence alignment:\n";
    out += fmt::format("- Baseline answer best matches: {} (overlap {})\n",
                       alignment->baseline_best_doc_id.value_or("<none>"),
                       core::format_fixed(alignment->baseline_overlap, 2));
    out += fmt::format("- Current answer best matches: {} (overlap {})\n\n",
                       alignment->current_best_doc_id.value_or("<none>"),
                       core::format_fixed(alignment->current_overlap, 2));
  }

  out += fmt::format("Likely root cause:\n- {}\n\n", root_cause_sentence(report));
  out += fmt::format("Confidence: {}\n", confidence_label(report.confidence));
  out += fmt::format("Reason: {}\n", report.confidence_reason);
  return out;
}

}  // namespace korvane::runs
