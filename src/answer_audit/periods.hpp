#pragma once

#include <date/date.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::answer_audit {

// How period cells are compared: as written, by calendar month or by ISO 8601 week.
enum class Granularity { Raw, Month, Week };

// "raw", "month" or "week".
std::string_view granularity_name(Granularity granularity);
// The granularity named by `text` once trimmed and ASCII-lowercased; none for other words.
std::optional<Granularity> parse_granularity(std::string_view text);

// The calendar date written in a period cell: a year-month (2024-03, 2024/03), a date
// (2024-03-05, 2024/03/05, 03/05/2024, 05-03-2024), a date-time with optional fractional
// seconds and offset, or an RFC 3339 timestamp. An offset never shifts the date written.
std::optional<date::year_month_day> parse_period_date(std::string_view text);
// The same read through the date library's formats alone, one after another. The common
// layouts are read by hand first; this is what they must agree with.
std::optional<date::year_month_day> parse_period_date_by_formats(std::string_view text);

// The label of a period cell: the trimmed text (raw), "2024-03" (month) or "2024-W09"
// (week). None for an empty cell or, by month or week, a cell that is no date.
std::optional<std::string> bucket_period(std::string_view cell, Granularity granularity);
// The same into `label`, whose buffer is reused from row to row; false for no label.
bool bucket_period_into(std::string_view cell, Granularity granularity, std::string& label);

// Baseline and current labels guessed from a table's sorted labels.
struct PeriodPair {
  std::string baseline;
  std::string current;
};

// Guesses which two of the sorted `labels` are compared: a hint pair such as old/new or
// before/after (ASCII case ignored), else the smallest and largest number when every label
// is one, else the first and last label. Error "cannot infer baseline period" when empty.
PeriodPair infer_baseline_current(const std::vector<std::string>& labels);

// The label of a --baseline or --current value (`role` is "baseline" or "current"). Errors,
// by month or week: "{role} period value cannot be empty" and
// "{role} period '{text}' is not parseable for '{granularity}' granularity".
std::string normalize_period_value(std::string_view role, std::string_view text,
                                   Granularity granularity);

// The period column's settings before the labels are resolved.
struct PeriodOptions {
  std::optional<std::string> baseline;
  std::optional<std::string> current;
  Granularity granularity = Granularity::Raw;
  bool auto_infer = false;
};

// The two compared labels and the notes on what was inferred ("auto baseline: ...",
// "auto current: ...", "period granularity: ...", in that order, each where it applies).
struct ResolvedPeriods {
  std::string baseline;
  std::string current;
  std::vector<std::string> notes;
};

// The labels of a period column, as far as resolving the compared periods needs them: every
// distinct label when a compared period is left to --auto, else only whether there are two
// and whether the given baseline and current occur, so that a column of timestamps is never
// held whole.
class PeriodLabels {
 public:
  explicit PeriodLabels(const PeriodOptions& options);

  // Counts the label of one cell of the column.
  void add(std::string_view cell);
  // Counts a label read already: null for a cell without one.
  void add_label(const std::string* label);

  // Whether the column has at least two distinct labels.
  bool has_two() const { return keep_all_ ? all_.size() >= 2 : two_; }
  // Whether `label` occurs; by the given periods alone, only their normalised forms.
  bool contains(const std::string& label) const;
  // Every distinct label, sorted; only when a compared period is left to --auto.
  const std::set<std::string>& all() const { return all_; }

 private:
  Granularity granularity_;
  bool keep_all_;
  std::set<std::string> all_;
  std::optional<std::string> first_;  // without keep_all_: the first label seen
  bool two_ = false;
  std::vector<std::string> given_;  // the given periods' labels, where they normalise
  std::vector<bool> given_seen_;
  std::string last_cell_;  // a cell equal to the one before it adds nothing
  bool has_last_ = false;
  std::string label_;
};

// Resolves the compared labels from the distinct cells of the period column `column`. Fails
// when the column has fewer than two labels, a label is missing without --auto, both labels
// are equal or one is not among the column's labels.
ResolvedPeriods resolve_periods(const std::string& column, const std::vector<std::string>& cells,
                                const PeriodOptions& options);
// The same from the labels gathered while the rows streamed past.
ResolvedPeriods resolve_periods(const std::string& column, const PeriodLabels& labels,
                                const PeriodOptions& options);

}  // namespace korvane::answer_audit
