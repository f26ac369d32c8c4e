/*
 * Streams the rows of a CSV table once and sums up each column: which distinct values it holds and
 * how many of its cells are numbers. Counters for each column fill up while the reader hands out
 * rows, each row is also shown to an optional callback, and the counters become profiles once the
 * reader is exhausted. Apart from that, two checks judge a column by its name alone, looking for
 * known words anywhere in the lower-cased name.
 */
#include "answer_audit/column_profile.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <unordered_set>
#include <utility>

#include "answer_audit/csv_reader.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace korvane::answer_audit {

namespace {

std::string ascii_lowered(std::string_view text) {
  std::string lowered;
  core::ascii_lower_into(text, lowered);
  return lowered;
}

struct WeightedWord {
  std::string_view word;
  std::int64_t weight;
};

// Weights add up when several words occur in one name: "order_value_usd" scores 100 + 40 = 140 and
// "revenue_pct" 100 - 50 = 50. Entries must be lower case, as the name is lowered before the
// search.
constexpr std::array k_metric_words = {
    WeightedWord{"revenue", 100},    WeightedWord{"sales", 100},   WeightedWord{"gmv", 100},
    WeightedWord{"arr", 100},        WeightedWord{"mrr", 100},     WeightedWord{"amount", 100},
    WeightedWord{"value", 100},      WeightedWord{"usd", 40},      WeightedWord{"eur", 40},
    WeightedWord{"gbp", 40},         WeightedWord{"jpy", 40},      WeightedWord{"money", 40},
    WeightedWord{"price", 40},       WeightedWord{"cost", 25},     WeightedWord{"expense", 25},
    WeightedWord{"spend", 25},       WeightedWord{"orders", 10},   WeightedWord{"units", 10},
    WeightedWord{"qty", 10},         WeightedWord{"rate", -50},    WeightedWord{"ratio", -50},
    WeightedWord{"pct", -50},        WeightedWord{"percent", -50}, WeightedWord{"traffic", -30},
    WeightedWord{"session", -30},    WeightedWord{"visit", -30},   WeightedWord{"click", -30},
    WeightedWord{"impression", -30},
};

constexpr std::array<std::string_view, 7> k_period_words = {"period",  "date", "time", "month",
                                                            "quarter", "year", "week"};

// Looks strings up by view, so that a cell is copied only when it is new.
struct ViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

// Per-column counters while the rows stream past.
struct ColumnScan {
  // Holds at most `distinct_limit` cells; once `more_distinct` is set, the set is neither searched
  // nor extended.
  std::unordered_set<std::string, ViewHash, std::equal_to<>> distinct;
  bool more_distinct = false;
  std::size_t non_empty = 0;
  std::size_t numeric = 0;
};

// Whether `cell` reads as a number. Digits with an optional sign and decimals, most numeric
// cells, are known numbers, and digits followed by anything but decimals or an exponent are
// none, without a call to from_chars.
bool is_numeric(std::string_view cell) {
  // "-12.5" is accepted here and "2024-01" refused at its hyphen. Forms such as "1e5", "12." and
  // ".5" are left to `parse_f64`.
  std::size_t at = cell.starts_with('-') ? 1 : 0;
  const std::size_t digits_start = at;
  while (at < cell.size() && cell[at] >= '0' && cell[at] <= '9') ++at;
  if (at > digits_start) {
    if (at == cell.size()) return true;
    if (cell[at] == '.') {
      const std::size_t decimals_start = ++at;
      while (at < cell.size() && cell[at] >= '0' && cell[at] <= '9') ++at;
      if (at == cell.size() && at > decimals_start) return true;
    }
    if (at < cell.size() && cell[at] != 'e' && cell[at] != 'E') return false;
  }
  return core::parse_f64(cell).has_value();
}

}  // namespace

std::vector<ColumnProfile> profile_columns(
    CsvReader& reader, const ProfileOptions& options,
    const std::function<void(const std::vector<std::string_view>&)>& each_row) {
  const std::vector<std::string>& headers = reader.headers();
  std::vector<ColumnScan> scans(headers.size());
  // With a limit of 0 the flag is set from the start, so no cell is ever copied.
  for (ColumnScan& scan : scans) scan.more_distinct = options.distinct_limit == 0;
  std::vector<std::string_view> cells;
  while (reader.next(cells)) {
    // The cells are views into the reader's buffer, which later reads change, so the callback must
    // copy what it wants to keep.
    if (each_row) each_row(cells);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string_view cell = cells[i];
      if (cell.empty()) continue;
      ColumnScan& scan = scans[i];
      ++scan.non_empty;
      if (options.count_numeric && is_numeric(cell)) ++scan.numeric;
      // Known cells are skipped before the limit is tested, so repeats never mark a column. With a
      // limit of 2, the cells a, b, a, c keep a and b, and only c sets the flag.
      if (scan.more_distinct || scan.distinct.contains(cell)) continue;
      if (scan.distinct.size() == options.distinct_limit) {
        scan.more_distinct = true;
      } else {
        scan.distinct.emplace(cell);
      }
    }
  }
  std::vector<ColumnProfile> profiles;
  profiles.reserve(headers.size());
  for (std::size_t i = 0; i < headers.size(); ++i) {
    ColumnScan& scan = scans[i];
    // The flag counts only if the column had a non-empty cell; otherwise a limit of 0 would mark
    // empty columns too.
    ColumnProfile profile{headers[i],
                          {scan.distinct.begin(), scan.distinct.end()},
                          scan.more_distinct && scan.non_empty > 0,
                          0.0};
    // The set has no defined order, so sorting makes the result repeatable. Under a limit these
    // are the first distinct cells met, not the smallest.
    std::sort(profile.distinct_values.begin(), profile.distinct_values.end());
    // Avoids dividing by zero for a column with no filled cell. Empty cells don't lower the ratio:
    // 3 numbers among 4 filled cells give 0.75, however many rows there are.
    if (scan.non_empty > 0) {
      profile.numeric_ratio =
          static_cast<double>(scan.numeric) / static_cast<double>(scan.non_empty);
    }
    profiles.push_back(std::move(profile));
  }
  return profiles;
}

std::int64_t metric_name_score(std::string_view name) {
  const std::string lowered = ascii_lowered(name);
  std::int64_t score = 0;
  for (const WeightedWord& entry : k_metric_words) {
    if (lowered.find(entry.word) != std::string::npos) score += entry.weight;
  }
  return score;
}

bool is_period_like(std::string_view name) {
  const std::string lowered = ascii_lowered(name);
  return std::any_of(k_period_words.begin(), k_period_words.end(), [&](std::string_view word) {
    return lowered.find(word) != std::string::npos;
  });
}

}  // namespace korvane::answer_audit
