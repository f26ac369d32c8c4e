#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "answer_audit/audit_spec.hpp"

namespace korvane::answer_audit {

// One segment (one combination of group-by values) and how its metric moved.
struct Driver {
  std::vector<std::string> group_values;  // in group-by order
  std::string label;                      // the group values joined with " | "
  double baseline = 0.0;                  // metric sum over the baseline period's rows
  double current = 0.0;
  double delta = 0.0;             // current - baseline
  double contribution_pct = 0.0;  // delta / total delta x 100; 0 when the total is 0
};

// The truth an answer is checked against.
struct Aggregation {
  std::vector<Driver> drivers;  // by absolute delta, largest first; ties in segment order
  double total_delta = 0.0;
  // Rows whose non-empty period cell is no date (month and week granularity only).
  std::size_t skipped_rows = 0;
};

// delta / total delta x 100, or 0 when the absolute total delta is below 2^-52.
double contribution_pct(double delta, double total_delta);

// A metric cell as a number: thousands separators and leading currency signs ($ £ ¥ €) are
// dropped and accounting parentheses negate, so "$(1,200)" is -1200. Anything else is the
// error "invalid numeric metric '{cell}'".
double parse_metric_value(std::string_view cell);

// Sums the metric per segment of the rows of two compared periods as the rows stream past.
class DriverSums {
 public:
  // The columns by their index in a record, the group-by ones in order.
  DriverSums(std::size_t metric, std::size_t period, std::vector<std::size_t> groups,
             Granularity granularity, std::string baseline, std::string current);
  DriverSums(DriverSums&&) noexcept;
  ~DriverSums();

  // Counts one record whose period cell has `label` (null for none). The first metric cell
  // of a compared row that is not a number is kept and thrown by finish(): an error of the
  // table itself, found later in the same read, comes first.
  void add(const std::vector<std::string_view>& cells, const std::string* label);
  // The drivers, largest change first, made once: the sums move into them. Errors: the first
  // bad metric cell, and "no rows found for baseline '{}' and current '{}'".
  Aggregation finish();
  bool has_error() const { return static_cast<bool>(bad_metric_); }

 private:
  struct Segments;
  std::size_t metric_;
  std::size_t period_;
  std::vector<std::size_t> groups_;
  Granularity granularity_;
  std::string baseline_;
  std::string current_;
  std::unique_ptr<Segments> segments_;
  std::size_t used_rows_ = 0;
  std::size_t skipped_rows_ = 0;
  std::exception_ptr bad_metric_;
  std::string key_;
};

// The label of the period cell of each row. Rows of one period often follow each other, so
// a cell equal to the one before reuses its label; nothing else is remembered, as a column
// of timestamps has as many distinct cells as rows.
class PeriodBuckets {
 public:
  explicit PeriodBuckets(Granularity granularity) : granularity_(granularity) {}

  // The label, or null for none.
  const std::string* label(std::string_view cell);

 private:
  Granularity granularity_;
  std::string last_cell_;
  bool has_last_ = false;
  std::string label_;
  bool has_label_ = false;
};

// Sums the metric per segment for the two compared periods: the sums the first read gathered,
// else a second read of the CSV file. Errors: a column the audit names missing from the file,
// a metric cell of a compared row that is not a number, and "no rows found for baseline '{}'
// and current '{}'".
Aggregation aggregate_drivers(const AuditSpec& audit_spec);

}  // namespace korvane::answer_audit
