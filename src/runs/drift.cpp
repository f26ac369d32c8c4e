/*
 * Explains how two runs differ by comparing their answers and their retrieved documents
 * separately, then combining the results. analyze_drift loads the artifacts; compare_artifacts
 * classifies the answer change, aligns each answer with its own run's documents, diffs the
 * retrievals, and derives root cause and confidence in that order. The order matters: alignment
 * needs the document lists that the retrieval diff later moves from, and confidence reads all the
 * earlier results. Answers and evidence go through the same tokeniser, so their words are
 * comparable. to_json lays out the finished report.
 */
#include "runs/drift.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "core/text.hpp"

namespace korvane::runs {
namespace {

// Sorted, for binary search.
constexpr std::array<std::string_view, 31> k_stopwords = {
    "a",   "an",   "and", "are",  "as",  "at",   "be",   "but", "by",  "did", "do",
    "for", "from", "has", "have", "if",  "in",   "is",   "it",  "its", "of",  "on",
    "or",  "that", "the", "to",   "was", "were", "what", "why", "with"};
// Matched as whole words against lower-cased content words, so "increases" does not count as
// "increase". An entry here or below must be lower case and not a stopword, or it can never match.
constexpr std::array<std::string_view, 6> k_up_words = {"increase", "increased", "growth",
                                                        "grew",     "higher",    "up"};
constexpr std::array<std::string_view, 9> k_down_words = {
    "decrease", "decreased", "decline", "declined", "lower", "down", "drop", "dropped", "fell"};

// A stopword inserted out of order stops the build here instead of making the binary search miss
// words.
static_assert(std::is_sorted(k_stopwords.begin(), k_stopwords.end()));

bool is_stopword(std::string_view word) {
  return std::binary_search(k_stopwords.begin(), k_stopwords.end(), word);
}

template <std::size_t N>
bool holds_any(const std::unordered_set<std::string>& words,
               const std::array<std::string_view, N>& wanted) {
  return std::any_of(wanted.begin(), wanted.end(),
                     [&](std::string_view word) { return words.contains(std::string(word)); });
}

// Walks the smaller set, so that one long answer compared with many short documents costs
// the documents' words, not the answer's words once per document.
std::size_t shared_count(const std::unordered_set<std::string>& a,
                         const std::unordered_set<std::string>& b) {
  const auto& walked = a.size() <= b.size() ? a : b;
  const auto& probed = a.size() <= b.size() ? b : a;
  return static_cast<std::size_t>(
      std::count_if(walked.begin(), walked.end(),
                    [&](const std::string& word) { return probed.contains(word); }));
}

// The text a document offers as evidence: its text, id, source and metadata keys, with the
// metadata values that are strings.
std::string evidence_text(const model::RetrievedDoc& doc) {
  // The spaces between the pieces keep their words apart: text ending in "plan" followed by id
  // "doc7" would otherwise be read as the one word "plandoc7".
  std::string text = doc.text + " " + doc.id;
  if (doc.source) text += " " + *doc.source;
  if (doc.metadata) {
    for (const auto& [key, value] : *doc.metadata) {
      text += " " + key;
      if (value.is_string()) text += " " + value.get<std::string>();
    }
  }
  return text;
}

// Applies the tests from strongest to weakest, and the first that holds decides. Opposite
// directions win over any word overlap, while an answer without a clear direction cannot
// contradict. MoreSpecific needs at least 70% of the baseline's distinct content words kept and a
// larger current vocabulary: 7 of 10 words kept in an answer of 12 qualifies, but the same 7 in an
// answer of 10 is an EmphasisShift.
ChangeType change_type(std::string_view baseline, std::string_view current) {
  if (normalize_answer(baseline) == normalize_answer(current)) return ChangeType::Equivalent;
  const Direction before = answer_direction(baseline);
  const Direction after = answer_direction(current);
  if ((before == Direction::Up && after == Direction::Down) ||
      (before == Direction::Down && after == Direction::Up)) {
    return ChangeType::Contradictory;
  }
  const auto b = content_words(baseline);
  const auto c = content_words(current);
  // An answer of only stopwords or punctuation has no content words. Leaving here also keeps the
  // division below from having a zero divisor.
  if (b.empty() || c.empty()) return ChangeType::EmphasisShift;
  const double kept = static_cast<double>(shared_count(b, c)) / static_cast<double>(b.size());
  if (kept >= 0.7 && c.size() > b.size()) return ChangeType::MoreSpecific;
  return ChangeType::EmphasisShift;
}

std::vector<model::RetrievedDoc> sorted_by_id(std::vector<model::RetrievedDoc> docs) {
  std::sort(docs.begin(), docs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return docs;
}

// Moves the documents only one run retrieved out of the runs rather than copying them.
RetrievalDiff retrieval_diff(model::RunArtifact& baseline, model::RunArtifact& current) {
  // The keys are views of the ids inside the artifacts and the values point at the documents
  // there, so both maps are usable only until documents are moved out. If an id repeats within a
  // run, emplace keeps its first document.
  std::map<std::string_view, const model::RetrievedDoc*> before;
  std::map<std::string_view, const model::RetrievedDoc*> after;
  for (const auto& doc : baseline.retrieved_docs) before.emplace(doc.id, &doc);
  for (const auto& doc : current.retrieved_docs) after.emplace(doc.id, &doc);

  RetrievalDiff diff;
  // Walking the ordered map makes common_docs come out sorted by id.
  for (const auto& [id, doc] : before) {
    const auto other = after.find(id);
    if (other == after.end()) continue;
    CommonDoc common{std::string(id), doc->score, other->second->score, std::nullopt};
    // A document lacking a score in either run gets no delta and so cannot count as a shift.
    if (common.baseline_score && common.current_score) {
      common.score_delta = *common.current_score - *common.baseline_score;
    }
    diff.common_docs.push_back(std::move(common));
  }
  // Only pointers are collected at first. Moving a document out can change the id that a map key
  // views, so both membership loops must finish before the first move.
  std::vector<model::RetrievedDoc*> added;
  std::vector<model::RetrievedDoc*> removed;
  for (auto& doc : current.retrieved_docs) {
    if (!before.contains(doc.id)) added.push_back(&doc);
  }
  for (auto& doc : baseline.retrieved_docs) {
    if (!after.contains(doc.id)) removed.push_back(&doc);
  }
  for (model::RetrievedDoc* doc : added) diff.added_docs.push_back(std::move(*doc));
  for (model::RetrievedDoc* doc : removed) diff.removed_docs.push_back(std::move(*doc));
  diff.added_docs = sorted_by_id(std::move(diff.added_docs));
  diff.removed_docs = sorted_by_id(std::move(diff.removed_docs));
  // A score change in either direction counts, but only when it is larger than the threshold; a
  // delta equal to it does not.
  const bool shifted =
      std::any_of(diff.common_docs.begin(), diff.common_docs.end(), [](const CommonDoc& doc) {
        return doc.score_delta && std::abs(*doc.score_delta) > k_score_shift_threshold;
      });
  diff.changed = !diff.added_docs.empty() || !diff.removed_docs.empty() || shifted;
  return diff;
}

RootCause root_cause(bool answer_changed, bool retrieval_changed) {
  if (answer_changed) {
    return retrieval_changed ? RootCause::RetrievalChanged : RootCause::AnswerGenerationChanged;
  }
  return retrieval_changed ? RootCause::RetrievalChangedButAnswerStable
                           : RootCause::NoMeaningfulChange;
}

// Whether the current answer's best document is one the current run newly retrieved, and it
// explains the current answer at least as well as the baseline's best explained the baseline.
bool added_doc_explains_answer(const DiffReport& report) {
  const auto& alignment = report.alignment;
  if (!alignment || !alignment->current_best_doc_id) return false;
  const auto& added = report.retrieval_diff.added_docs;
  const bool is_added = std::any_of(added.begin(), added.end(), [&](const auto& doc) {
    return doc.id == *alignment->current_best_doc_id;
  });
  // An equal overlap is enough, and the small tolerance keeps rounding from turning a tie into a
  // failure: 0.6 against 0.6 passes, 0.5 against 0.6 does not.
  return is_added && alignment->current_overlap + 1e-9 >= alignment->baseline_overlap;
}

// Chooses the confidence and its reason from the first rule that applies. The answer diff,
// retrieval diff, alignment and root cause must already be in the report.
void set_confidence(DiffReport& report, std::string_view baseline_question,
                    std::string_view current_question) {
  const auto set = [&](Confidence confidence, std::string reason) {
    report.confidence = confidence;
    report.confidence_reason = std::move(reason);
  };
  // Tells documents entering or leaving from mere score movement, since retrieval_diff.changed is
  // true for both.
  const bool swaps =
      !report.retrieval_diff.added_docs.empty() || !report.retrieval_diff.removed_docs.empty();
  const ChangeType type = report.answer_diff.change_type;
  // Comes before the root cause because differing questions lower the confidence whatever the
  // cause. Differences only in letter case or spacing do not count.
  if (normalize_answer(baseline_question) != normalize_answer(current_question)) {
    return set(Confidence::Low,
               "baseline and current questions differ, so run-to-run causality is weak");
  }
  switch (report.root_cause) {
    case RootCause::NoMeaningfulChange:
      return set(Confidence::High, "answer and retrieval remained stable across runs");
    case RootCause::AnswerGenerationChanged:
      if (type == ChangeType::Contradictory) {
        return set(Confidence::Medium,
                   "answer became contradictory while retrieved documents stayed stable");
      }
      return set(Confidence::Medium, "answer changed while retrieved documents stayed stable");
    case RootCause::RetrievalChanged:
      if (!swaps) {
        return set(Confidence::Low, "retrieval change is only score-level without document swaps");
      }
      if (added_doc_explains_answer(report)) {
        // The id can be dereferenced because added_doc_explains_answer returns true only when the
        // alignment and its current best id are both set.
        return set(Confidence::High, "retrieval changed materially and newly added doc '" +
                                         *report.alignment->current_best_doc_id +
                                         "' best aligns with current answer");
      }
      if (type == ChangeType::Contradictory) {
        return set(Confidence::Medium,
                   "retrieval changed materially, but alignment signal is mixed");
      }
      return set(Confidence::Medium,
                 "Retrieval changed materially, but both answers remain topically consistent, "
                 "indicating a shift in emphasis rather than a contradiction.");
    case RootCause::RetrievalChangedButAnswerStable:
      if (swaps) {
        return set(Confidence::Medium, "retrieval changed, but answer stayed topically consistent");
      }
      return set(Confidence::Low, "answer is stable and retrieval changed only by score shifts");
  }
}

core::JsonValue to_json(const std::vector<model::RetrievedDoc>& docs) {
  core::JsonArray array;
  for (const auto& doc : docs) array.push_back(model::to_json(doc));
  return array;
}

}  // namespace

// Joins the white-space separated pieces with single spaces and lower-cases them, so " Up  5% "
// becomes "up 5%". Punctuation is kept: "up 5%" and "up 5%." remain different, and change_type
// then looks at their words.
std::string normalize_answer(std::string_view text) {
  std::string out;
  for (const std::string_view piece : core::split_white_space(text)) {
    if (!out.empty()) out += ' ';
    for (const char c : piece) out += core::ascii_lower(c);
  }
  return out;
}

namespace {

// Calls `visit` with each content word of `text`, in order, repeats included.
template <class Visit>
void for_each_content_word(std::string_view text, Visit visit) {
  std::string token;
  const auto end_token = [&] {
    // The visitor is handed the shared buffer, which is cleared right after the call, so it must
    // copy a word it wants to keep.
    if (!token.empty() && !is_stopword(token)) visit(token);
    token.clear();
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // ASCII bytes are classified directly, and only other bytes are decoded as code points. Any
    // character that is not alphanumeric ends a word, so "Q3-2024" gives "q3" and "2024".
    if (byte < 0x80) {
      ++pos;
      const bool word = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                        (byte >= 'A' && byte <= 'Z');
      if (word) {
        token += core::ascii_lower(static_cast<char>(byte));
      } else {
        end_token();
      }
      continue;
    }
    // Advances pos past the decoded character; the loop has no other step for non-ASCII text.
    const char32_t cp = core::next_code_point(text, pos);
    if (core::is_alphanumeric(cp)) {
      token += core::to_lower_char(cp);
    } else {
      end_token();
    }
  }
  // Text may end inside a word, which no separator has closed yet.
  end_token();
}

}  // namespace

std::unordered_set<std::string> content_words(std::string_view text) {
  std::unordered_set<std::string> words;
  for_each_content_word(text, [&](const std::string& word) { words.insert(word); });
  return words;
}

Direction answer_direction(std::string_view text) {
  const auto words = content_words(text);
  const bool up = holds_any(words, k_up_words);
  const bool down = holds_any(words, k_down_words);
  // Equal flags mean that no direction word was found or that both kinds were, as in "sales grew
  // but profit fell"; neither case gives a direction.
  if (up == down) return Direction::None;
  return up ? Direction::Up : Direction::Down;
}

// Scores each document by the share of the answer's distinct content words found in its evidence
// text, and returns the highest. For an answer with the words "revenue", "grew" and "12", a
// document holding "revenue" twice and "12" once shares two words and scores 2/3. The result is
// empty only when there are no documents.
std::optional<AlignedDoc> best_aligned_doc(std::string_view answer,
                                           const std::vector<model::RetrievedDoc>& docs) {
  if (docs.empty()) return std::nullopt;
  // Each answer word with the last document found to hold it: a document's words are walked
  // once, never the answer's words once per document.
  std::unordered_map<std::string, std::size_t> last_doc_of_word;
  // Zero means not yet found in a document, which works because doc_number is raised to 1 before
  // the first document is read.
  for (const std::string& word : content_words(answer)) last_doc_of_word.emplace(word, 0);
  constexpr double k_tie = std::numeric_limits<double>::epsilon();  // 2^-52
  std::optional<AlignedDoc> best;
  std::size_t doc_number = 0;
  for (const auto& doc : docs) {
    ++doc_number;
    double overlap = 0.0;
    // Without content words in the answer each overlap stays 0, and the tie rule below picks the
    // smallest id.
    if (!last_doc_of_word.empty()) {
      std::size_t shared = 0;
      for_each_content_word(evidence_text(doc), [&](const std::string& word) {
        const auto found = last_doc_of_word.find(word);
        // The stored number makes a word repeated within one document count once, and lets the
        // next document count it again without resetting the map.
        if (found != last_doc_of_word.end() && found->second != doc_number) {
          found->second = doc_number;
          ++shared;
        }
      });
      overlap = static_cast<double>(shared) / static_cast<double>(last_doc_of_word.size());
    }
    // Overlaps within k_tie are treated as equal and go to the smaller id, so the order of
    // retrieval does not decide a tie.
    if (!best || overlap - best->overlap > k_tie ||
        (std::abs(overlap - best->overlap) <= k_tie && doc.id < best->id)) {
      best = AlignedDoc{doc.id, overlap};
    }
  }
  return best;
}

// Takes the artifacts by value because retrieval_diff moves documents out of them; a caller that
// needs its own afterwards must pass copies.
DiffReport compare_artifacts(model::RunArtifact baseline, model::RunArtifact current) {
  DiffReport report;
  report.question = baseline.question;
  report.answer_diff.change_type = change_type(baseline.answer, current.answer);
  report.answer_diff.changed = report.answer_diff.change_type != ChangeType::Equivalent;
  report.answer_diff.baseline_answer = baseline.answer;
  report.answer_diff.current_answer = current.answer;
  // Aligned before the documents only one run retrieved move into the retrieval diff.
  if (!baseline.retrieved_docs.empty() || !current.retrieved_docs.empty()) {
    EvidenceAlignment alignment;
    if (const auto best = best_aligned_doc(baseline.answer, baseline.retrieved_docs)) {
      alignment.baseline_best_doc_id = best->id;
      alignment.baseline_overlap = best->overlap;
    }
    if (const auto best = best_aligned_doc(current.answer, current.retrieved_docs)) {
      alignment.current_best_doc_id = best->id;
      alignment.current_overlap = best->overlap;
    }
    report.alignment = std::move(alignment);
  }
  report.retrieval_diff = retrieval_diff(baseline, current);
  report.root_cause = root_cause(report.answer_diff.changed, report.retrieval_diff.changed);
  // The questions are still intact here, as retrieval_diff moves from the document lists alone.
  set_confidence(report, baseline.question, current.question);
  return report;
}

DiffReport analyze_drift(const std::filesystem::path& baseline,
                         const std::filesystem::path& current) {
  model::RunArtifact before = model::load_run_artifact(baseline);
  model::RunArtifact after = model::load_run_artifact(current);
  return compare_artifacts(std::move(before), std::move(after));
}

// These names are written into the JSON report, so renaming one changes what readers of that
// report see. The empty string after the switch is reached only by a value outside the
// enumerators.
std::string_view to_string(ChangeType type) {
  switch (type) {
    case ChangeType::Equivalent: return "equivalent";
    case ChangeType::EmphasisShift: return "emphasis_shift";
    case ChangeType::MoreSpecific: return "more_specific";
    case ChangeType::Contradictory: return "contradictory";
  }
  return "";
}

std::string_view to_string(RootCause cause) {
  switch (cause) {
    case RootCause::NoMeaningfulChange: return "no_meaningful_change";
    case RootCause::AnswerGenerationChanged: return "answer_generation_changed";
    case RootCause::RetrievalChanged: return "retrieval_changed";
    case RootCause::RetrievalChangedButAnswerStable: return "retrieval_changed_but_answer_stable";
  }
  return "";
}

std::string_view to_string(Confidence confidence) {
  switch (confidence) {
    case Confidence::Low: return "low";
    case Confidence::Medium: return "medium";
    case Confidence::High: return "high";
  }
  return "";
}

core::JsonValue to_json(const DiffReport& report) {
  core::JsonObject answer;
  answer.add("changed", report.answer_diff.changed)
      .add("change_type", to_string(report.answer_diff.change_type))
      .add("baseline_answer", report.answer_diff.baseline_answer)
      .add("current_answer", report.answer_diff.current_answer);
  core::JsonArray common;
  for (const CommonDoc& doc : report.retrieval_diff.common_docs) {
    common.push_back(core::JsonObject()
                         .add("id", doc.id)
                         .add("baseline_score", doc.baseline_score)
                         .add("current_score", doc.current_score)
                         .add("score_delta", doc.score_delta));
  }
  core::JsonObject retrieval;
  retrieval.add("added_docs", to_json(report.retrieval_diff.added_docs))
      .add("removed_docs", to_json(report.retrieval_diff.removed_docs))
      .add("common_docs", std::move(common))
      .add("changed", report.retrieval_diff.changed);
  // Stays default-constructed when the report has no alignment; the "alignment" key is added below
  // in either case.
  core::JsonValue alignment;
  if (const auto& a = report.alignment) {
    alignment = core::JsonObject()
                    .add("baseline_best_doc_id", a->baseline_best_doc_id)
                    .add("current_best_doc_id", a->current_best_doc_id)
                    .add("baseline_overlap", a->baseline_overlap)
                    .add("current_overlap", a->current_overlap);
  }
  core::JsonObject object;
  object.add("question", report.question)
      .add("answer_diff", std::move(answer))
      .add("retrieval_diff", std::move(retrieval))
      .add("alignment", std::move(alignment))
      .add("root_cause", to_string(report.root_cause))
      .add("confidence", to_string(report.confidence))
      .add("confidence_reason", report.confidence_reason);
  return object;
}

}  // namespace korvane::runs
