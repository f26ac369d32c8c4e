/*
 * Settles the metric, period column, compared periods and group-by columns of an audit, from the
 * options or, with --auto, from the headers and cells of the CSV. The headers are examined first
 * to decide what the scan has to gather; one pass then profiles the columns while a callback on
 * each row collects period labels and, when the options name everything, the driver sums.
 * Resolution follows in a fixed order, because the period must not be the metric and inferred
 * groups must be neither. Inferred columns leave a note, and what cannot be settled throws
 * core::Error.
 */
#include "answer_audit/audit_spec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "answer_audit/column_profile.hpp"
#include "answer_audit/csv_reader.hpp"
#include "answer_audit/drivers.hpp"
#include "core/error.hpp"

namespace korvane::answer_audit {

namespace {

// Gives the first column of that name, or null. The pointer leads into the vector, so it holds
// only while profiles is alive and unchanged.
const ColumnProfile* find_column(const std::vector<ColumnProfile>& profiles,
                                 const std::string& name) {
  const auto it = std::find_if(profiles.begin(), profiles.end(),
                               [&](const ColumnProfile& p) { return p.name == name; });
  return it == profiles.end() ? nullptr : &*it;
}

const ColumnProfile& require_column(const std::vector<ColumnProfile>& profiles,
                                    const std::string& name) {
  const ColumnProfile* column = find_column(profiles, name);
  if (column == nullptr) throw core::Error(fmt::format("column '{}' not found in CSV", name));
  return *column;
}

// --auto asks of a column's distinct cells only whether there are between 2 and 32, or 100.
constexpr std::size_t k_distinct_limit = 100;

// A column flagged more_distinct fails whatever the size of its list, since that size is then no
// full count.
bool has_distinct_between(const ColumnProfile& column, std::size_t low, std::size_t high) {
  return !column.more_distinct && column.distinct_values.size() >= low &&
         column.distinct_values.size() <= high;
}

// The column whose labels the scan gathers: the one given, or the first period-like one
// --auto would take. A period column --auto finds by its distinct cells has at most 32 of
// them, which the scan keeps anyway.
std::optional<std::size_t> period_column_by_name(const AuditRequest& request,
                                                 const std::vector<std::string>& headers) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    // With a period column given, only its exact name counts; the three other tests apply only
    // without one. An unset metric equals no header, so it excludes nothing. That agrees with
    // resolve_period_column even though the metric may still be inferred, because an inferred
    // metric is never period-like.
    if (request.period_col
            ? headers[i] == *request.period_col
            : request.auto_infer && is_period_like(headers[i]) && headers[i] != request.metric) {
      return i;
    }
  }
  return std::nullopt;
}

// The group-by columns as given, each once, in order.
std::vector<std::string> distinct_names(const std::vector<std::string>& names) {
  std::vector<std::string> distinct;
  for (const std::string& name : names) {
    if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) {
      distinct.push_back(name);
    }
  }
  return distinct;
}

std::string resolve_metric(const AuditRequest& request, const std::vector<ColumnProfile>& profiles,
                           std::vector<std::string>& notes) {
  // A given metric only has to exist; its cells are not tested for numbers here.
  if (request.metric) return require_column(profiles, *request.metric).name;
  if (!request.auto_infer) throw core::Error("missing --metric (or use --auto)");
  std::vector<const ColumnProfile*> candidates;
  for (const ColumnProfile& column : profiles) {
    if (column.numeric_ratio >= 0.9 && !is_period_like(column.name)) candidates.push_back(&column);
  }
  if (candidates.empty()) throw core::Error("could not infer numeric metric column");
  // The comparison puts the higher score first, so min_element finds the best name. Equal scores
  // go by name, which makes the choice independent of column order: "b" and "a" with score 3 and
  // "c" with score 1 give "a".
  const auto best = std::min_element(
      candidates.begin(), candidates.end(), [](const ColumnProfile* a, const ColumnProfile* b) {
        const auto score_a = metric_name_score(a->name);
        const auto score_b = metric_name_score(b->name);
        return score_a != score_b ? score_a > score_b : a->name < b->name;
      });
  notes.push_back("auto metric: " + (*best)->name);
  return (*best)->name;
}

const ColumnProfile& resolve_period_column(const AuditRequest& request,
                                           const std::vector<ColumnProfile>& profiles,
                                           const std::string& metric,
                                           std::vector<std::string>& notes) {
  if (request.period_col) return require_column(profiles, *request.period_col);
  if (!request.auto_infer) throw core::Error("missing --period-col (or use --auto)");
  // A period-like name wins over the number of distinct cells, wherever the column stands. The
  // fallback wants at least 2 distinct cells, since a constant column has no two periods to
  // compare.
  auto found = std::find_if(profiles.begin(), profiles.end(), [&](const ColumnProfile& c) {
    return c.name != metric && is_period_like(c.name);
  });
  if (found == profiles.end()) {
    found = std::find_if(profiles.begin(), profiles.end(), [&](const ColumnProfile& c) {
      return c.name != metric && has_distinct_between(c, 2, 32);
    });
  }
  if (found == profiles.end()) throw core::Error("could not infer period column");
  notes.push_back("auto period_col: " + found->name);
  return *found;
}

std::vector<std::string> resolve_group_by(const AuditRequest& request,
                                          const std::vector<ColumnProfile>& profiles,
                                          const std::string& metric, const std::string& period,
                                          std::vector<std::string>& notes) {
  // Columns given are each checked, then kept without repeats and without the limit of two that
  // holds for inferred ones.
  if (!request.group_by.empty()) {
    for (const std::string& name : request.group_by) require_column(profiles, name);
    return distinct_names(request.group_by);
  }
  std::vector<std::string> group_by;
  if (!request.auto_infer) throw core::Error("answer-audit requires --group-by (or use --auto)");
  // Takes the first two suitable columns in file order. A column with one distinct cell would put
  // all rows in one group, and one with more than 100 is passed over.
  for (const ColumnProfile& column : profiles) {
    if (group_by.size() == 2) break;
    if (column.name != metric && column.name != period && has_distinct_between(column, 2, 100)) {
      group_by.push_back(column.name);
    }
  }
  if (group_by.empty()) {
    throw core::Error("could not infer group-by columns; pass --group-by explicitly");
  }
  notes.push_back(fmt::format("auto group_by: {}", fmt::join(group_by, ",")));
  return group_by;
}

// The sums of the compared rows, gathered in the same read as the column profiles, when the
// options name every column and both periods; none when something is left to infer or a
// name or period would fail the resolution anyway.
std::optional<DriverSums> sums_in_first_read(const AuditRequest& request,
                                             const std::vector<std::string>& headers,
                                             Granularity granularity) {
  if (!request.metric || !request.period_col || request.group_by.empty() || !request.baseline ||
      !request.current) {
    return std::nullopt;
  }
  // Looks names up in the headers because no profiles exist yet; a missing name gives no index and
  // the caller falls back to having no sums.
  const auto index_of = [&](const std::string& name) -> std::optional<std::size_t> {
    const auto it = std::find(headers.begin(), headers.end(), name);
    if (it == headers.end()) return std::nullopt;
    return static_cast<std::size_t>(it - headers.begin());
  };
  const auto metric = index_of(*request.metric);
  const auto period = index_of(*request.period_col);
  if (!metric || !period) return std::nullopt;
  std::vector<std::size_t> groups;
  for (const std::string& name : distinct_names(request.group_by)) {
    const auto group = index_of(name);
    if (!group) return std::nullopt;
    groups.push_back(*group);
  }
  // A period that cannot be normalized is not reported from here: the sums are given up and the
  // later resolution raises the error in its usual order.
  try {
    return DriverSums(*metric, *period, std::move(groups), granularity,
                      normalize_period_value("baseline", *request.baseline, granularity),
                      normalize_period_value("current", *request.current, granularity));
  } catch (const core::Error&) {
    return std::nullopt;
  }
}

}  // namespace

AuditSpec resolve_audit_spec(const AuditRequest& request) {
  if (request.weak_contribution_threshold < 0.0) {
    throw core::Error("weak_contribution_threshold must be >= 0");
  }
  const auto granularity = parse_granularity(request.period_granularity);
  if (!granularity) {
    throw core::Error(
        fmt::format("unsupported period granularity '{}'", request.period_granularity));
  }

  CsvReader reader(request.data);
  const std::optional<std::size_t> period_index = period_column_by_name(request, reader.headers());
  const PeriodOptions period_options{request.baseline, request.current, *granularity,
                                     request.auto_infer};
  PeriodLabels labels(period_options);
  ProfileOptions profile_options;
  // Numeric cells are counted only when the metric is to be inferred, the one case in which
  // numeric_ratio is read.
  profile_options.count_numeric = request.auto_infer && !request.metric;
  // Distinct cells matter only when the period column or the groups are inferred; otherwise the
  // limit is 0. The condition as a whole chooses between the two values.
  profile_options.distinct_limit =
      request.auto_infer && (!request.period_col || request.group_by.empty()) ? k_distinct_limit
                                                                              : 0;
  std::optional<DriverSums> sums = sums_in_first_read(request, reader.headers(), *granularity);
  PeriodBuckets buckets(*granularity);
  const std::vector<ColumnProfile> profiles =
      profile_columns(reader, profile_options, [&](const std::vector<std::string_view>& cells) {
        // Sums exist only if the given period column was found in the headers, and then
        // period_index is set as well, so it can be dereferenced without a test. The bucket label
        // is worked out once per row and shared by labels and sums.
        if (sums) {
          const std::string* label = buckets.label(cells[*period_index]);
          labels.add_label(label);
          sums->add(cells, label);
        } else if (period_index) {
          labels.add(cells[*period_index]);
        }
      });

  AuditSpec audit_spec;
  audit_spec.data = request.data;
  audit_spec.granularity = *granularity;
  audit_spec.metric = resolve_metric(request, profiles, audit_spec.auto_notes);
  const ColumnProfile& period =
      resolve_period_column(request, profiles, audit_spec.metric, audit_spec.auto_notes);
  audit_spec.period_col = period.name;

  // The period reference points into profiles, so the subtraction gives its column number, which
  // matches a header index because profiles follow the header order. If it is the column whose
  // labels were gathered, those are used; an unset period_index equals no number. Otherwise the
  // column was found by its 2 to 32 distinct cells, and that list is complete.
  const auto index = static_cast<std::size_t>(&period - profiles.data());
  ResolvedPeriods periods =
      index == period_index ? resolve_periods(period.name, labels, period_options)
                            : resolve_periods(period.name, period.distinct_values, period_options);
  audit_spec.baseline = std::move(periods.baseline);
  audit_spec.current = std::move(periods.current);
  // Period notes go in before the groups are resolved, so the notes read in order: metric, period
  // column, periods, groups.
  audit_spec.auto_notes.insert(audit_spec.auto_notes.end(), periods.notes.begin(),
                               periods.notes.end());

  audit_spec.group_by = resolve_group_by(request, profiles, audit_spec.metric,
                                         audit_spec.period_col, audit_spec.auto_notes);
  audit_spec.question = request.question;
  audit_spec.answer = request.answer;
  audit_spec.weak_contribution_threshold = request.weak_contribution_threshold;
  // The sums are moved out, so this has to stay their last use.
  if (sums) audit_spec.gathered = std::make_shared<DriverSums>(std::move(*sums));
  return audit_spec;
}

}  // namespace korvane::answer_audit
