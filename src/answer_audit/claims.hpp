#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer_audit/audit_spec.hpp"
#include "answer_audit/drivers.hpp"
#include "core/json.hpp"

namespace korvane::answer_audit {

enum class Direction { Increase, Decrease, Flat, Unknown };

// "increase", "decrease", "flat" or "unknown".
std::string_view direction_name(Direction direction);

// A segment value the answer names, and how it really moved.
struct Mention {
  std::string segment;
  Direction claimed_direction = Direction::Unknown;
  Direction actual_direction = Direction::Flat;
  double delta = 0.0;
  double contribution_pct = 0.0;
};

// Something wrong with the answer: CONTRADICTION, WEAK_SIGNAL, MISSING_DRIVER,
// NO_DATA_CLAIMS or DATA_QUALITY, with its message.
struct Issue {
  std::string code;
  std::string message;
};

// The audit of one answer against the table.
struct AuditReport {
  std::string verdict;  // SUPPORTED, RISKY or INCORRECT
  std::optional<std::string> question;
  std::string answer;
  std::string baseline_period;
  std::string current_period;
  double total_delta = 0.0;
  std::vector<Driver> top_drivers;  // the first five drivers
  std::vector<Mention> mentions;
  std::vector<Issue> issues;
  double coverage_pct = 0.0;     // share of the top three drivers the answer names, 0 to 100
  double alignment_score = 1.0;  // 0 to 1
  std::string confidence;        // LOW, MEDIUM or HIGH
};

// The lower-cased alphanumeric words of `text`, in order, duplicates kept: "didn't" gives
// "didn" and "t".
std::vector<std::string> tokenize_words(std::string_view text);

// Whether the answer names `value`: a code of one or two ASCII letters ("EU") only as a whole
// word, anything else as a phrase of whole words or with all its words somewhere.
bool mentions_value(std::string_view answer, std::string_view value);

// Checks the audit's answer against the aggregated drivers: direction claims, mentions, the
// main driver, coverage, then the verdict, confidence and alignment score.
AuditReport audit_answer(const AuditSpec& audit_spec, const Aggregation& aggregation);

// Aggregates the table (a second read) and audits the answer against it.
AuditReport compute_audit(const AuditSpec& audit_spec);

core::JsonValue to_json(const AuditReport& report);

}  // namespace korvane::answer_audit
