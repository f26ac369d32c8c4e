#include "answer_audit/drivers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "answer_audit/csv_reader.hpp"
#include "core/error.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace korvane::answer_audit {

namespace {

// 2^-52: a total delta closer to zero than this counts as no change at all.
constexpr double k_zero_total = 2.220446049250313e-16;

constexpr std::array<std::string_view, 4> k_currency_signs = {"$", "\u00A3", "\u00A5", "\u20AC"};

std::string_view without_leading_currency(std::string_view text) {
  while (true) {
    const auto sign = std::find_if(k_currency_signs.begin(), k_currency_signs.end(),
                                   [&](std::string_view s) { return text.starts_with(s); });
    if (sign == k_currency_signs.end()) return text;
    text.remove_prefix(sign->size());
  }
}

std::size_t column_index(const std::vector<std::string>& headers, const std::string& name,
                         std::string_view role) {
  const auto it = std::find(headers.begin(), headers.end(), name);
  if (it == headers.end()) throw core::Error(fmt::format("{} column '{}' not found", role, name));
  return static_cast<std::size_t>(it - headers.begin());
}

// A segment's running sums while the rows stream past.
struct Segment {
  std::string key;  // the group values joined with U+001F
  std::vector<std::string> values;
  double baseline = 0.0;
  double current = 0.0;
};

// Labels of period cells, remembered per distinct cell: dates repeat across many rows.
class PeriodBuckets {
 public:
  explicit PeriodBuckets(Granularity granularity) : granularity_(granularity) {}

  const std::optional<std::string>& label(const std::string& cell) {
    const auto found = cache_.find(cell);
    if (found != cache_.end()) return found->second;
    return cache_.emplace(cell, bucket_period(cell, granularity_)).first->second;
  }

 private:
  Granularity granularity_;
  std::unordered_map<std::string, std::optional<std::string>> cache_;
};

}  // namespace

double contribution_pct(double delta, double total_delta) {
  return std::abs(total_delta) < k_zero_total ? 0.0 : delta / total_delta * 100.0;
}

double parse_metric_value(std::string_view cell) {
  const std::string_view text = core::trim(cell);
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text) {
    if (c != ',') digits += c;
  }
  std::string_view number = without_leading_currency(digits);
  bool negative = false;
  if (number.starts_with('(') && number.ends_with(')')) {
    while (number.starts_with('(')) number.remove_prefix(1);
    while (number.ends_with(')')) number.remove_suffix(1);
    negative = true;
  }
  const auto value = core::parse_f64(number);
  if (!value) {
    throw core::Error(fmt::format("invalid numeric metric '{}'", text), core::k_exit_failure,
                      std::make_exception_ptr(core::Error("invalid float literal")));
  }
  return negative ? -*value : *value;
}

Aggregation aggregate_drivers(const AuditSpec& audit_spec) {
  if (audit_spec.group_by.empty()) {
    throw core::Error("answer-audit requires at least one --group-by column");
  }
  if (audit_spec.weak_contribution_threshold < 0.0) {
    throw core::Error("weak_contribution_threshold must be >= 0");
  }
  CsvReader reader(audit_spec.data);
  const std::vector<std::string>& headers = reader.headers();
  const std::size_t metric = column_index(headers, audit_spec.metric, "metric");
  const std::size_t period = column_index(headers, audit_spec.period_col, "period");
  std::vector<std::size_t> groups;
  for (const std::string& name : audit_spec.group_by) {
    groups.push_back(column_index(headers, name, "group-by"));
  }

  Aggregation result;
  PeriodBuckets buckets(audit_spec.granularity);
  std::unordered_map<std::string, std::size_t> segment_of_key;
  std::vector<Segment> segments;
  std::size_t used_rows = 0;
  std::vector<std::string> cells;
  std::string key;
  while (reader.next(cells)) {
    const std::optional<std::string>& label = buckets.label(cells[period]);
    if (!label) {
      if (audit_spec.granularity != Granularity::Raw && !cells[period].empty())
        ++result.skipped_rows;
      continue;
    }
    const bool is_baseline = *label == audit_spec.baseline;
    if (!is_baseline && *label != audit_spec.current) continue;
    const double value = parse_metric_value(cells[metric]);
    ++used_rows;

    key.clear();
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (i > 0) key += '\x1F';
      key += cells[groups[i]];
    }
    auto [slot, inserted] = segment_of_key.try_emplace(key, segments.size());
    if (inserted) {
      Segment segment{key, {}, 0.0, 0.0};
      for (const std::size_t column : groups) segment.values.push_back(cells[column]);
      segments.push_back(std::move(segment));
    }
    Segment& segment = segments[slot->second];
    (is_baseline ? segment.baseline : segment.current) += value;
  }
  if (used_rows == 0) {
    throw core::Error(fmt::format("no rows found for baseline '{}' and current '{}'",
                                  audit_spec.baseline, audit_spec.current));
  }

  std::sort(segments.begin(), segments.end(),
            [](const Segment& a, const Segment& b) { return a.key < b.key; });
  for (Segment& segment : segments) {
    Driver driver;
    driver.label = fmt::format("{}", fmt::join(segment.values, " | "));
    driver.group_values = std::move(segment.values);
    driver.baseline = segment.baseline;
    driver.current = segment.current;
    driver.delta = segment.current - segment.baseline;
    result.total_delta += driver.delta;
    result.drivers.push_back(std::move(driver));
  }
  for (Driver& driver : result.drivers) {
    driver.contribution_pct = contribution_pct(driver.delta, result.total_delta);
  }
  // A NaN delta (a "nan" metric cell) sorts after every number so the order stays total.
  std::stable_sort(result.drivers.begin(), result.drivers.end(),
                   [](const Driver& a, const Driver& b) {
                     const double x = std::abs(a.delta);
                     const double y = std::abs(b.delta);
                     if (std::isnan(y)) return !std::isnan(x);
                     return x > y;
                   });
  return result;
}

}  // namespace korvane::answer_audit
