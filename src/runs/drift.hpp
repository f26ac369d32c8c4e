#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json.hpp"
#include "model/run_artifact.hpp"

namespace korvane::runs {

enum class ChangeType { Equivalent, EmphasisShift, MoreSpecific, Contradictory };
enum class RootCause {
  NoMeaningfulChange,
  AnswerGenerationChanged,
  RetrievalChanged,
  RetrievalChangedButAnswerStable
};
enum class Confidence { Low, Medium, High };
enum class Direction { Up, Down, None };

struct AnswerDiff {
  bool changed = false;  // false exactly when the change type is Equivalent
  ChangeType change_type = ChangeType::Equivalent;
  std::string baseline_answer;
  std::string current_answer;
};

// A document id both runs retrieved, with its two scores.
struct CommonDoc {
  std::string id;
  std::optional<double> baseline_score;
  std::optional<double> current_score;
  std::optional<double> score_delta;  // current minus baseline, when both are present
};

// The three lists are sorted by id in byte order.
struct RetrievalDiff {
  std::vector<model::RetrievedDoc> added_docs;
  std::vector<model::RetrievedDoc> removed_docs;
  std::vector<CommonDoc> common_docs;
  bool changed = false;
};

// The document each run's answer shares the most content words with; no id when that run
// retrieved nothing.
struct EvidenceAlignment {
  std::optional<std::string> baseline_best_doc_id;
  std::optional<std::string> current_best_doc_id;
  double baseline_overlap = 0.0;
  double current_overlap = 0.0;
};

struct DiffReport {
  std::string question;  // the baseline's, as stored
  AnswerDiff answer_diff;
  RetrievalDiff retrieval_diff;
  std::optional<EvidenceAlignment> alignment;  // none when neither run retrieved anything
  RootCause root_cause = RootCause::NoMeaningfulChange;
  Confidence confidence = Confidence::High;
  std::string confidence_reason;
};

struct AlignedDoc {
  std::string id;
  double overlap = 0.0;
};

// Common document scores moving by more than this count as a retrieval change.
constexpr double k_score_shift_threshold = 0.15;

// White-space separated pieces, A-Z lower-cased, joined with one blank.
std::string normalize_answer(std::string_view text);
// Runs of alphanumeric characters, each character fully lower-cased on its own, minus
// stopwords.
std::unordered_set<std::string> content_words(std::string_view text);
// Up or down when the content words hold direction words of one kind only.
Direction answer_direction(std::string_view text);
// The document whose evidence (text, id, source, metadata keys and string values) holds the
// largest share of the answer's content words; equal shares go to the smallest id.
std::optional<AlignedDoc> best_aligned_doc(std::string_view answer,
                                           const std::vector<model::RetrievedDoc>& docs);

// The drift between two loaded artifacts (taken by value: the documents only one of them
// retrieved move into the report).
DiffReport compare_artifacts(model::RunArtifact baseline, model::RunArtifact current);
// Loads the baseline, then the current artifact, and compares them.
DiffReport analyze_drift(const std::filesystem::path& baseline,
                         const std::filesystem::path& current);

std::string_view to_string(ChangeType type);
std::string_view to_string(RootCause cause);
std::string_view to_string(Confidence confidence);

// diff.json: the report bare, with no envelope.
core::JsonValue to_json(const DiffReport& report);

}  // namespace korvane::runs
