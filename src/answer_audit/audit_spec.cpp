#include "answer_audit/audit_spec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "answer_audit/column_profile.hpp"
#include "answer_audit/csv_reader.hpp"
#include "core/error.hpp"

namespace korvane::answer_audit {

namespace {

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

bool has_distinct_between(const ColumnProfile& column, std::size_t low, std::size_t high) {
  return column.distinct_values.size() >= low && column.distinct_values.size() <= high;
}

std::string resolve_metric(const AuditRequest& request, const std::vector<ColumnProfile>& profiles,
                           std::vector<std::string>& notes) {
  if (request.metric) return require_column(profiles, *request.metric).name;
  if (!request.auto_infer) throw core::Error("missing --metric (or use --auto)");
  std::vector<const ColumnProfile*> candidates;
  for (const ColumnProfile& column : profiles) {
    if (column.numeric_ratio >= 0.9 && !is_period_like(column.name)) candidates.push_back(&column);
  }
  if (candidates.empty()) throw core::Error("could not infer numeric metric column");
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
  std::vector<std::string> group_by;
  if (!request.group_by.empty()) {
    for (const std::string& name : request.group_by) {
      require_column(profiles, name);
      if (std::find(group_by.begin(), group_by.end(), name) == group_by.end()) {
        group_by.push_back(name);
      }
    }
    return group_by;
  }
  if (!request.auto_infer) throw core::Error("answer-audit requires --group-by (or use --auto)");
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
  const std::vector<ColumnProfile> profiles = profile_columns(reader);

  AuditSpec audit_spec;
  audit_spec.data = request.data;
  audit_spec.granularity = *granularity;
  audit_spec.metric = resolve_metric(request, profiles, audit_spec.auto_notes);
  const ColumnProfile& period =
      resolve_period_column(request, profiles, audit_spec.metric, audit_spec.auto_notes);
  audit_spec.period_col = period.name;

  ResolvedPeriods periods =
      resolve_periods(period.name, period.distinct_values,
                      {request.baseline, request.current, *granularity, request.auto_infer});
  audit_spec.baseline = std::move(periods.baseline);
  audit_spec.current = std::move(periods.current);
  audit_spec.auto_notes.insert(audit_spec.auto_notes.end(), periods.notes.begin(),
                               periods.notes.end());

  audit_spec.group_by = resolve_group_by(request, profiles, audit_spec.metric,
                                         audit_spec.period_col, audit_spec.auto_notes);
  audit_spec.question = request.question;
  audit_spec.answer = request.answer;
  audit_spec.weak_contribution_threshold = request.weak_contribution_threshold;
  return audit_spec;
}

}  // namespace korvane::answer_audit
