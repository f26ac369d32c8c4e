#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::answer_audit {

class CsvReader;

// What a full scan of the data rows says about one header column.
struct ColumnProfile {
  std::string name;                          // the trimmed header text
  std::vector<std::string> distinct_values;  // non-empty cells, ascending byte order
  bool more_distinct = false;                // the column has more distinct cells than were kept
  // Share of the non-empty cells that read as a plain decimal float (no thousands separators,
  // no currency); 0 for a column without any non-empty cell.
  double numeric_ratio = 0.0;
};

// What a scan gathers: an audit that names its columns needs neither counts nor values.
struct ProfileOptions {
  bool count_numeric = true;
  // At most this many distinct cells are kept per column; past it the column is marked.
  std::size_t distinct_limit = std::numeric_limits<std::size_t>::max();
};

// Reads every remaining record of `reader` into one profile per header column, showing each
// record's trimmed cells to `each_row` too.
std::vector<ColumnProfile> profile_columns(
    CsvReader& reader, const ProfileOptions& options = {},
    const std::function<void(const std::vector<std::string_view>&)>& each_row = {});

// How much a column name sounds like a business metric: money words score high, rates and
// traffic counts low. Each listed word counts once.
std::int64_t metric_name_score(std::string_view name);

// Whether a column name sounds like a period ("month", "order_date", "fiscal_year", ...).
bool is_period_like(std::string_view name);

}  // namespace korvane::answer_audit
