#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::answer_audit {

class CsvReader;

// What a full scan of the data rows says about one header column.
struct ColumnProfile {
  std::string name;                          // the trimmed header text
  std::vector<std::string> distinct_values;  // non-empty cells, ascending byte order
  // Share of the non-empty cells that read as a plain decimal float (no thousands separators,
  // no currency); 0 for a column without any non-empty cell.
  double numeric_ratio = 0.0;
};

// Reads every remaining record of `reader` into one profile per header column.
std::vector<ColumnProfile> profile_columns(CsvReader& reader);

// How much a column name sounds like a business metric: money words score high, rates and
// traffic counts low. Each listed word counts once.
std::int64_t metric_name_score(std::string_view name);

// Whether a column name sounds like a period ("month", "order_date", "fiscal_year", ...).
bool is_period_like(std::string_view name);

}  // namespace korvane::answer_audit
