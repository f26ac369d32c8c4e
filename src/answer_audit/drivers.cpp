/*
 * Ranks the segments of a table by how far a metric moved between two periods. Each record's
 * period cell becomes a label through PeriodBuckets, and DriverSums adds the parsed metric to the
 * baseline or current sum of the segment that the group-by cells select. finish() turns those sums
 * into deltas, shares of the total and a sorted list; it must follow the last add() and run once,
 * since it moves the sums out. aggregate_drivers drives this loop itself, or only finishes sums
 * that the spec already carries.
 */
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

// Strings rather than characters, as every sign but the dollar takes several bytes in UTF-8.
constexpr std::array<std::string_view, 4> k_currency_signs = {"$", "\u00A3", "\u00A5", "\u20AC"};

// Strips signs until none leads, so "$$5" becomes "5"; a sign further in stays.
std::string_view without_leading_currency(std::string_view text) {
  while (true) {
    const auto sign = std::find_if(k_currency_signs.begin(), k_currency_signs.end(),
                                   [&](std::string_view s) { return text.starts_with(s); });
    if (sign == k_currency_signs.end()) return text;
    text.remove_prefix(sign->size());
  }
}

// The match is exact, case included, and the first of two equal headers wins.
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

}  // namespace

// The sign tells direction relative to the total: with a total of -120, a delta of -30 gives 25
// and a delta of 30 gives -25.
double contribution_pct(double delta, double total_delta) {
  return std::abs(total_delta) < k_zero_total ? 0.0 : delta / total_delta * 100.0;
}

double parse_metric_value(std::string_view cell) {
  const std::string_view text = trim_cell(cell);
  // A plain number needs none of the clean-up below.
  if (!text.empty() && text.find_first_of(",$(\xC2\xE2") == std::string_view::npos) {
    // C2 and E2 are the lead bytes of the other currency signs in UTF-8. A cell that fails to
    // parse here still goes through the clean-up, which raises the error.
    if (const auto value = core::parse_f64(text)) return *value;
  }
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text) {
    if (c != ',') digits += c;
  }
  // "$(1,200)" arrives here as "$(1200)" and leaves as "(1200)": the sign has to go first for the
  // parenthesis test below to match.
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

// The cell is copied because the reader's views die with its next record. A cell without a label
// is remembered too, so a run of them is parsed once. The returned pointer refers to a member that
// the next differing cell overwrites.
const std::string* PeriodBuckets::label(std::string_view cell) {
  if (!has_last_ || cell != last_cell_) {
    last_cell_.assign(cell);
    has_last_ = true;
    has_label_ = bucket_period_into(cell, granularity_, label_);
  }
  return has_label_ ? &label_ : nullptr;
}

// The map holds positions in the list, not pointers, because the list reallocates as it grows.
struct DriverSums::Segments {
  std::unordered_map<std::string, std::size_t> by_key;
  std::vector<Segment> list;
};

DriverSums::DriverSums(std::size_t metric, std::size_t period, std::vector<std::size_t> groups,
                       Granularity granularity, std::string baseline, std::string current)
    : metric_(metric),
      period_(period),
      groups_(std::move(groups)),
      granularity_(granularity),
      baseline_(std::move(baseline)),
      current_(std::move(current)),
      segments_(std::make_unique<Segments>()) {}

// Defaulted here, where Segments is complete, as the unique_ptr needs that to destroy it. A
// moved-from object has no segments and must not be added to or finished.
DriverSums::DriverSums(DriverSums&&) noexcept = default;
DriverSums::~DriverSums() = default;

void DriverSums::add(const std::vector<std::string_view>& cells, const std::string* label) {
  if (label == nullptr) {
    // An empty period cell is not counted as skipped.
    if (granularity_ != Granularity::Raw && !cells[period_].empty()) ++skipped_rows_;
    return;
  }
  const bool is_baseline = *label == baseline_;
  if (!is_baseline && *label != current_) return;
  if (bad_metric_) return;
  double value = 0.0;
  try {
    value = parse_metric_value(cells[metric_]);
  } catch (const core::Error&) {
    // Held rather than thrown so that the caller can read on; later rows of the compared periods
    // are then ignored.
    bad_metric_ = std::current_exception();
    return;
  }
  ++used_rows_;

  key_.clear();
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    // The separator keeps ("ab", "c") and ("a", "bc") apart, which plain joining would merge.
    if (i > 0) key_ += '\x1F';
    key_ += cells[groups_[i]];
  }
  // The size of the list is the position a new segment will take, so the push below must happen
  // before anything else is added.
  auto [slot, inserted] = segments_->by_key.try_emplace(key_, segments_->list.size());
  if (inserted) {
    Segment segment{key_, {}, 0.0, 0.0};
    for (const std::size_t column : groups_) segment.values.emplace_back(cells[column]);
    segments_->list.push_back(std::move(segment));
  }
  Segment& segment = segments_->list[slot->second];
  (is_baseline ? segment.baseline : segment.current) += value;
}

Aggregation DriverSums::finish() {
  // Checked before the row count, which is still zero when the first compared row was the bad one.
  if (bad_metric_) std::rethrow_exception(bad_metric_);
  if (used_rows_ == 0) {
    throw core::Error(
        fmt::format("no rows found for baseline '{}' and current '{}'", baseline_, current_));
  }
  Aggregation result;
  result.skipped_rows = skipped_rows_;
  segments_->by_key = {};
  std::vector<Segment> segments = std::move(segments_->list);
  // Key order makes the result independent of the order in which segments first appeared, and the
  // stable sort below keeps it for equal deltas. The positions in the map would no longer hold
  // after this, so it is emptied first.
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
  // Needs a second pass, as the total is known only now. Deltas of 30 and -10 total 20 and give
  // 150 and -50.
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

Aggregation aggregate_drivers(const AuditSpec& audit_spec) {
  if (audit_spec.group_by.empty()) {
    throw core::Error("answer-audit requires at least one --group-by column");
  }
  if (audit_spec.weak_contribution_threshold < 0.0) {
    throw core::Error("weak_contribution_threshold must be >= 0");
  }
  // The columns were already resolved for these sums, so the table is not opened again.
  if (audit_spec.gathered) return audit_spec.gathered->finish();
  CsvReader reader(audit_spec.data);
  const std::vector<std::string>& headers = reader.headers();
  const std::size_t metric = column_index(headers, audit_spec.metric, "metric");
  const std::size_t period = column_index(headers, audit_spec.period_col, "period");
  std::vector<std::size_t> groups;
  for (const std::string& name : audit_spec.group_by) {
    groups.push_back(column_index(headers, name, "group-by"));
  }

  // Both objects take the same granularity, because the skipped-row count in add() depends on how
  // the label was made.
  PeriodBuckets buckets(audit_spec.granularity);
  DriverSums sums(metric, period, std::move(groups), audit_spec.granularity, audit_spec.baseline,
                  audit_spec.current);
  std::vector<std::string_view> cells;
  while (reader.next(cells)) {
    sums.add(cells, buckets.label(cells[period]));
    // The first bad metric cell is the error; nothing after it can come first in this read.
    if (sums.has_error()) break;
  }
  return sums.finish();
}

}  // namespace korvane::answer_audit
