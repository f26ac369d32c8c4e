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

#include "core/error.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace korvane::answer_audit {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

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
  text = core::trim(text);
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

std::optional<std::string> bucket_period(std::string_view cell, Granularity granularity) {
  const std::string_view text = core::trim(cell);
  if (text.empty()) return std::nullopt;
  if (granularity == Granularity::Raw) return std::string(text);
  const auto date = parse_period_date(text);
  if (!date) return std::nullopt;
  if (granularity == Granularity::Month) {
    return fmt::format("{:04}-{:02}", static_cast<int>(date->year()),
                       static_cast<unsigned>(date->month()));
  }
  const iso_week::year_weeknum_weekday week{date::sys_days{*date}};
  return fmt::format("{:04}-W{:02}", static_cast<int>(week.year()),
                     static_cast<unsigned>(week.weeknum()));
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

ResolvedPeriods resolve_periods(const std::string& column, const std::vector<std::string>& cells,
                                const PeriodOptions& options) {
  std::set<std::string> label_set;
  for (const std::string& cell : cells) {
    if (auto label = bucket_period(cell, options.granularity)) label_set.insert(std::move(*label));
  }
  const std::vector<std::string> labels(label_set.begin(), label_set.end());
  if (labels.size() < 2) {
    if (options.granularity == Granularity::Raw) {
      throw core::Error(fmt::format("period column '{}' must contain at least two values", column));
    }
    throw core::Error(
        fmt::format("period column '{}' must contain at least two parseable values for '{}' "
                    "granularity",
                    column, granularity_name(options.granularity)));
  }
  const PeriodPair inferred = infer_baseline_current(labels);

  ResolvedPeriods resolved;
  if (options.baseline) {
    resolved.baseline = *options.baseline;
  } else if (options.auto_infer) {
    resolved.baseline = inferred.baseline;
    resolved.notes.push_back("auto baseline: " + resolved.baseline);
  } else {
    throw core::Error("missing --baseline (or use --auto)");
  }

  if (options.current) {
    resolved.current = *options.current;
  } else if (options.auto_infer) {
    // Compared with the baseline as it stands: an option's text is not normalised yet.
    if (inferred.current != resolved.baseline) {
      resolved.current = inferred.current;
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
