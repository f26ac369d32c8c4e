#pragma once

#include <cstddef>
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

// Reads the CSV file again and sums the metric per segment for the two compared periods.
// Errors: a column the audit names missing from the file, a metric cell of a compared row that is
// not a number, and "no rows found for baseline '{}' and current '{}'".
Aggregation aggregate_drivers(const AuditSpec& audit_spec);

}  // namespace korvane::answer_audit
