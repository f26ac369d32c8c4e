#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/finding.hpp"
#include "report/svg_chart.hpp"

namespace korvane::report {

// The --html-report page: one self-contained file that reads without script, fetches nothing
// (its Content-Security-Policy forbids it) and prints on paper. The commands fill the parts
// they have; absent parts are left out.

struct SummaryItem {
  std::string label;
  std::string value;
};

// One query that names expected documents, as the expectation table shows it.
struct ExpectationLine {
  std::string query_id;
  std::string query;
  std::vector<std::string> expected;
  std::optional<std::uint64_t> best_rank;
  bool pass = false;
};

// Queries by top-1 score: good, weak (below low_sim_threshold) and no match.
struct CoverageBands {
  std::uint64_t good = 0;
  std::uint64_t weak = 0;
  std::uint64_t none = 0;
  float low_sim_threshold = 0.0F;
  float no_match_threshold = 0.0F;
};

struct AuditPage {
  std::string command;  // "readiness", "simulate", ...
  std::string heading;
  std::vector<SummaryItem> summary;
  std::vector<Finding> findings;  // with their subjects, when the producers gathered them
  std::optional<Histogram> token_counts;
  std::optional<Histogram> top1_scores;
  std::optional<BarChart> top1_shares;
  std::optional<std::vector<ExpectationLine>> expectations;
  std::optional<CoverageBands> coverage;
};

// The whole page, every given text escaped.
std::string render_audit_page(const AuditPage& page);

// The policy in the page's meta element: nothing may load but inline styles and data: images.
inline constexpr const char* k_audit_page_policy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:";

}  // namespace korvane::report
