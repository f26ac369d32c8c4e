// date::parse reads seconds through a local that GCC, once it inlines the parser here, cannot
// prove is always set before use; the library sets it on every path that is not a failure.
// The pragma must precede the library's header, where the parser is defined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "answer_audit/periods.hpp"

#include <date/iso_week.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "answer_audit/csv_reader.hpp"
#include "core/error.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace korvane::answer_audit {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Appends "{year:04}{separator}{number:02}", by hand for the years of every real table.
void append_label(std::string& label, int year, std::string_view separator, unsigned number) {
  if (year < 0 || year > 9999 || number > 99) {
    fmt::format_to(std::back_inserter(label), "{:04}{}{:02}", year, separator, number);
    return;
  }
  const char digits[] = {
      static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
      static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10)};
  label.append(digits, sizeof digits);
  label.append(separator);
  label.push_back(static_cast<char>('0' + number / 10));
  label.push_back(static_cast<char>('0' + number % 10));
}

// Four digits, `separator`, two digits: a year-month such as 2024-03.
bool is_year_month(std::string_view text, char separator) {
  if (text.size() != 7 || text[4] != separator) return false;
  return std::all_of(text.begin(), text.begin() + 4, is_ascii_digit) && is_ascii_digit(text[5]) &&
         is_ascii_digit(text[6]);
}

// Parses the whole of `text` with the strftime-style `format` into `out`; trailing
// characters fail it.
template <class Parsed>
bool parse_whole(std::string_view text, const char* format, Parsed& out) {
  std::istringstream in{std::string(text)};
  in >> date::parse(format, out);
  return !in.fail() && in.peek() == std::istringstream::traits_type::eof();
}

std::optional<date::year_month_day> parse_date(std::string_view text, const char* format) {
  date::year_month_day ymd{};
  if (!parse_whole(text, format, ymd)) return std::nullopt;
  return ymd;
}

// Whether the date library reads the time of `text` by `format` without undefined
// behaviour, which three malformed inputs give it: no digit where %S wants seconds (its
// number is left unset), more than two digits of seconds (twelve overflow nanoseconds), and a
// '-' with too few digits where %z or %Ez wants an offset (it negates its "no offset" value).
// Such text is not a date-time anyway. The seconds follow the second colon; dates have none.
bool is_safe_time(std::string_view text, std::string_view format) {
  if (format.find("%S") == std::string_view::npos) return true;
  const std::size_t hours_end = text.find(':');
  if (hours_end == std::string_view::npos) return false;
  const std::size_t minutes_end = text.find(':', hours_end + 1);
  if (minutes_end == std::string_view::npos) return false;
  const auto digits_from = [&](std::size_t from) {
    std::size_t count = 0;
    while (from + count < text.size() && is_ascii_digit(text[from + count])) ++count;
    return count;
  };
  std::size_t at = minutes_end + 1;
  const std::size_t seconds = digits_from(at);
  if (seconds == 0 || seconds > 2) return false;
  at += seconds;
  if (at < text.size() && text[at] == '.') at += 1 + digits_from(at + 1);
  if (at < text.size() && text[at] == '-' && format.ends_with('z')) {
    return digits_from(at + 1) >= (format.ends_with("%Ez") ? 1U : 2U);
  }
  return true;
}

// The calendar date of a wall-clock date-time; `Precision` decides whether seconds may carry
// a fraction. A local time is never shifted by the offset read with it.
template <class Precision>
std::optional<date::year_month_day> parse_date_time(std::string_view text, const char* format) {
  if (!is_safe_time(text, format)) return std::nullopt;
  // Read as fields, never as a time point: nanoseconds since 1970 cannot hold every year a
  // table may name, and only the date is wanted.
  date::fields<Precision> fields{};
  fields.has_tod = true;
  if (!parse_whole(text, format, fields) || !fields.ymd.ok() ||
      !fields.tod.in_conventional_range()) {
    return std::nullopt;
  }
  return fields.ymd;
}

using Seconds = std::chrono::seconds;
using Fractional = std::chrono::nanoseconds;  // seconds with an optional fraction

std::optional<date::year_month_day> parse_rfc3339(std::string_view text) {
  if (text.size() < 20) return std::nullopt;
  std::string timestamp(text);
  // RFC 3339 lets the date and time be separated by "T", "t" or a blank.
  if (timestamp[10] != 'T' && timestamp[10] != 't' && timestamp[10] != ' ') return std::nullopt;
  timestamp[10] = 'T';
  if (timestamp.back() == 'Z' || timestamp.back() == 'z') {
    timestamp.pop_back();
    return parse_date_time<Fractional>(timestamp, "%Y-%m-%dT%H:%M:%S");
  }
  return parse_date_time<Fractional>(timestamp, "%Y-%m-%dT%H:%M:%S%Ez");
}

// Two ASCII digits at `at` as their number, or -1.
int two_digits(std::string_view text, std::size_t at) {
  if (at + 2 > text.size() || !is_ascii_digit(text[at]) || !is_ascii_digit(text[at + 1])) {
    return -1;
  }
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Four ASCII digits at `at` as their number, or -1.
int four_digits(std::string_view text, std::size_t at) {
  const int high = two_digits(text, at);
  const int low = two_digits(text, at + 2);
  return high < 0 || low < 0 ? -1 : high * 100 + low;
}

std::optional<date::year_month_day> valid_date(int year, int month, int day) {
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                 date::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

// The time after a date and its 'T' or blank, for the layouts the general reader accepts
// whatever follows: HH:MM, or HH:MM:SS with up to nine decimals, then nothing, 'Z', or an
// offset (+HH:MM, or +HHMM after a 'T'); a blank takes decimals only before 'Z' or an offset.
bool is_plain_time(std::string_view time, bool after_t) {
  const int hours = two_digits(time, 0);
  const int minutes = two_digits(time, 3);
  if (hours < 0 || hours > 23 || time.size() < 5 || time[2] != ':' || minutes < 0 || minutes > 59) {
    return false;
  }
  time.remove_prefix(5);
  if (time.empty() || time == "Z") return true;
  const int seconds = two_digits(time, 1);
  if (time[0] != ':' || seconds < 0 || seconds > 59) return false;
  time.remove_prefix(3);
  bool decimals = false;
  if (time.starts_with('.')) {
    std::size_t count = 1;
    while (count < time.size() && is_ascii_digit(time[count])) ++count;
    if (count == 1 || count > 10) return false;
    time.remove_prefix(count);
    decimals = true;
  }
  if (time.empty()) return after_t || !decimals;
  if (time == "Z") return true;
  if (time[0] != '+' && time[0] != '-') return false;
  if (time.size() == 6 && time[3] == ':')
    return two_digits(time, 1) >= 0 && two_digits(time, 4) >= 0;
  return after_t && time.size() == 5 && four_digits(time, 1) >= 0;
}

// The date of the common layouts, read by hand: tables repeat them on every row, and the
// general reader below costs a string stream per layout tried. None means "not one of
// them", never "no date": the caller then asks the general reader.
std::optional<date::year_month_day> common_layout_date(std::string_view text) {
  if (text.size() == 7 && (text[4] == '-' || text[4] == '/')) {
    return valid_date(four_digits(text, 0), two_digits(text, 5), 1);
  }
  if (text.size() < 10) return std::nullopt;
  const bool iso = text[4] == '-' && text[7] == '-';
  if (text.size() == 10) {
    if (iso || (text[4] == '/' && text[7] == '/')) {
      return valid_date(four_digits(text, 0), two_digits(text, 5), two_digits(text, 8));
    }
    if (text[2] == '/' && text[5] == '/') {
      return valid_date(four_digits(text, 6), two_digits(text, 0), two_digits(text, 3));
    }
    if (text[2] == '-' && text[5] == '-') {
      return valid_date(four_digits(text, 6), two_digits(text, 3), two_digits(text, 0));
    }
    return std::nullopt;
  }
  if (!iso || (text[10] != 'T' && text[10] != ' ')) return std::nullopt;
  if (!is_plain_time(text.substr(11), text[10] == 'T')) return std::nullopt;
  return valid_date(four_digits(text, 0), two_digits(text, 5), two_digits(text, 8));
}

// Orders every double, NaN included: -NaN < -inf < ... < -0 < +0 < ... < inf < NaN.
std::int64_t total_order_key(double value) {
  std::int64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> k_hint_pairs = {{
    {"old", "new"},
    {"previous", "current"},
    {"prior", "current"},
    {"before", "after"},
    {"baseline", "current"},
    {"past", "present"},
    {"t0", "t1"},
}};

std::string ascii_lowered(std::string_view text) {
  std::string lowered;
  core::ascii_lower_into(text, lowered);
  return lowered;
}

}  // namespace

std::string_view granularity_name(Granularity granularity) {
  switch (granularity) {
    case Granularity::Month: return "month";
    case Granularity::Week: return "week";
    case Granularity::Raw: break;
  }
  return "raw";
}

std::optional<Granularity> parse_granularity(std::string_view text) {
  const std::string word = ascii_lowered(core::trim(text));
  if (word == "raw") return Granularity::Raw;
  if (word == "month") return Granularity::Month;
  if (word == "week") return Granularity::Week;
  return std::nullopt;
}

std::optional<date::year_month_day> parse_period_date(std::string_view text) {
  text = trim_cell(text);
  if (auto date = common_layout_date(text)) return date;
  return parse_period_date_by_formats(text);
}

std::optional<date::year_month_day> parse_period_date_by_formats(std::string_view text) {
  text = trim_cell(text);
  if (is_year_month(text, '-')) return parse_date(std::string(text) + "-01", "%Y-%m-%d");
  if (is_year_month(text, '/')) return parse_date(std::string(text) + "/01", "%Y/%m/%d");
  for (const char* format : {"%Y-%m-%d", "%Y/%m/%d", "%m/%d/%Y", "%d-%m-%Y"}) {
    if (auto date = parse_date(text, format)) return date;
  }
  std::string_view local = text;
  if (local.ends_with('Z')) local.remove_suffix(1);
  if (auto date = parse_date_time<Seconds>(local, "%Y-%m-%d %H:%M:%S")) return date;
  if (auto date = parse_date_time<Seconds>(local, "%Y-%m-%d %H:%M")) return date;
  if (auto date = parse_date_time<Fractional>(local, "%Y-%m-%dT%H:%M:%S")) return date;
  if (auto date = parse_date_time<Seconds>(local, "%Y-%m-%dT%H:%M")) return date;
  if (auto date = parse_date_time<Fractional>(local, "%Y-%m-%dT%H:%M:%S%z")) return date;
  return parse_rfc3339(text);
}

bool bucket_period_into(std::string_view cell, Granularity granularity, std::string& label) {
  const std::string_view text = trim_cell(cell);
  label.clear();
  if (text.empty()) return false;
  if (granularity == Granularity::Raw) {
    label.assign(text);
    return true;
  }
  const auto date = parse_period_date(text);
  if (!date) return false;
  if (granularity == Granularity::Month) {
    append_label(label, static_cast<int>(date->year()), "-", static_cast<unsigned>(date->month()));
    return true;
  }
  const iso_week::year_weeknum_weekday week{date::sys_days{*date}};
  append_label(label, static_cast<int>(week.year()), "-W", static_cast<unsigned>(week.weeknum()));
  return true;
}

std::optional<std::string> bucket_period(std::string_view cell, Granularity granularity) {
  std::string label;
  if (!bucket_period_into(cell, granularity, label)) return std::nullopt;
  return label;
}

PeriodPair infer_baseline_current(const std::vector<std::string>& labels) {
  if (labels.empty()) throw core::Error("cannot infer baseline period");
  std::unordered_map<std::string, const std::string*> by_lowered;
  for (const std::string& label : labels) by_lowered[ascii_lowered(label)] = &label;
  for (const auto& [before, after] : k_hint_pairs) {
    const auto baseline = by_lowered.find(std::string(before));
    const auto current = by_lowered.find(std::string(after));
    if (baseline != by_lowered.end() && current != by_lowered.end()) {
      return {*baseline->second, *current->second};
    }
  }

  std::vector<double> numbers;
  for (const std::string& label : labels) {
    const auto number = core::parse_f64(label);
    if (!number) break;
    numbers.push_back(*number);
  }
  if (numbers.size() == labels.size()) {
    // The first smallest and the last largest label, by the total order of doubles.
    std::size_t smallest = 0;
    std::size_t largest = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
      if (total_order_key(numbers[i]) < total_order_key(numbers[smallest])) smallest = i;
      if (total_order_key(numbers[i]) >= total_order_key(numbers[largest])) largest = i;
    }
    return {labels[smallest], labels[largest]};
  }
  return {labels.front(), labels.back()};
}

std::string normalize_period_value(std::string_view role, std::string_view text,
                                   Granularity granularity) {
  const std::string_view trimmed = core::trim(text);
  if (granularity == Granularity::Raw) return std::string(trimmed);
  if (trimmed.empty()) throw core::Error(fmt::format("{} period value cannot be empty", role));
  auto label = bucket_period(trimmed, granularity);
  if (!label) {
    throw core::Error(fmt::format("{} period '{}' is not parseable for '{}' granularity", role,
                                  text, granularity_name(granularity)));
  }
  return std::move(*label);
}

PeriodLabels::PeriodLabels(const PeriodOptions& options)
    : granularity_(options.granularity), keep_all_(!options.baseline || !options.current) {
  if (keep_all_) return;
  for (const std::string& given : {*options.baseline, *options.current}) {
    // One that does not normalise fails the resolution before it is looked up.
    try {
      given_.push_back(normalize_period_value("baseline", given, granularity_));
      given_seen_.push_back(false);
    } catch (const core::Error&) {
    }
  }
}

void PeriodLabels::add(std::string_view cell) {
  if (has_last_ && cell == last_cell_) return;
  last_cell_.assign(cell);
  has_last_ = true;
  add_label(bucket_period_into(cell, granularity_, label_) ? &label_ : nullptr);
}

void PeriodLabels::add_label(const std::string* label) {
  if (label == nullptr) return;
  if (keep_all_) {
    if (!all_.contains(*label)) all_.insert(*label);
    return;
  }
  if (!first_) {
    first_ = *label;
  } else if (!two_ && *label != *first_) {
    two_ = true;
  }
  for (std::size_t i = 0; i < given_.size(); ++i) {
    if (!given_seen_[i] && *label == given_[i]) given_seen_[i] = true;
  }
}

bool PeriodLabels::contains(const std::string& label) const {
  if (keep_all_) return all_.contains(label);
  for (std::size_t i = 0; i < given_.size(); ++i) {
    if (given_seen_[i] && label == given_[i]) return true;
  }
  return false;
}

ResolvedPeriods resolve_periods(const std::string& column, const std::vector<std::string>& cells,
                                const PeriodOptions& options) {
  PeriodLabels labels(options);
  for (const std::string& cell : cells) labels.add(cell);
  return resolve_periods(column, labels, options);
}

ResolvedPeriods resolve_periods(const std::string& column, const PeriodLabels& label_set,
                                const PeriodOptions& options) {
  if (!label_set.has_two()) {
    if (options.granularity == Granularity::Raw) {
      throw core::Error(fmt::format("period column '{}' must contain at least two values", column));
    }
    throw core::Error(
        fmt::format("period column '{}' must contain at least two parseable values for '{}' "
                    "granularity",
                    column, granularity_name(options.granularity)));
  }
  // Only a period left to --auto reads the labels themselves, and then they are all kept.
  const std::vector<std::string> labels(label_set.all().begin(), label_set.all().end());
  std::optional<PeriodPair> inferred;
  if (!labels.empty()) inferred = infer_baseline_current(labels);

  ResolvedPeriods resolved;
  if (options.baseline) {
    resolved.baseline = *options.baseline;
  } else if (options.auto_infer) {
    resolved.baseline = inferred->baseline;
    resolved.notes.push_back("auto baseline: " + resolved.baseline);
  } else {
    throw core::Error("missing --baseline (or use --auto)");
  }

  if (options.current) {
    resolved.current = *options.current;
  } else if (options.auto_infer) {
    // Compared with the baseline as it stands: an option's text is not normalised yet.
    if (inferred->current != resolved.baseline) {
      resolved.current = inferred->current;
    } else {
      const auto other = std::find_if(labels.rbegin(), labels.rend(),
                                      [&](const std::string& l) { return l != resolved.baseline; });
      if (other == labels.rend()) throw core::Error("cannot infer current period");
      resolved.current = *other;
    }
    resolved.notes.push_back("auto current: " + resolved.current);
  } else {
    throw core::Error("missing --current (or use --auto)");
  }

  if (options.baseline) {
    resolved.baseline = normalize_period_value("baseline", *options.baseline, options.granularity);
  }
  if (options.current) {
    resolved.current = normalize_period_value("current", *options.current, options.granularity);
  }
  if (options.auto_infer || options.granularity != Granularity::Raw) {
    resolved.notes.push_back(
        fmt::format("period granularity: {}", granularity_name(options.granularity)));
  }
  if (resolved.baseline == resolved.current) {
    throw core::Error("baseline and current must be different");
  }
  if (!label_set.contains(resolved.baseline)) {
    throw core::Error(
        fmt::format("baseline '{}' not found in period column '{}'", resolved.baseline, column));
  }
  if (!label_set.contains(resolved.current)) {
    throw core::Error(
        fmt::format("current '{}' not found in period column '{}'", resolved.current, column));
  }
  return resolved;
}

}  // namespace korvane::answer_audit
