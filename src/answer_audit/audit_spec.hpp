#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "answer_audit/csv_reader.hpp"
#include "answer_audit/periods.hpp"

namespace korvane::answer_audit {

class DriverSums;

// The answer-audit options as the command line gave them, the granularity as its word.
struct AuditRequest {
  CsvData data;
  bool auto_infer = false;
  std::string period_granularity = "raw";
  std::vector<std::string> group_by;
  std::optional<std::string> metric;
  std::optional<std::string> period_col;
  std::optional<std::string> baseline;
  std::optional<std::string> current;
  std::optional<std::string> question;
  std::string answer;
  double weak_contribution_threshold = 0.1;
};

// The resolved inputs of an audit.
struct AuditSpec {
  CsvData data;
  std::optional<std::string> question;
  std::string answer;
  std::string metric;
  std::string period_col;
  std::string baseline;  // period labels
  std::string current;
  std::vector<std::string> group_by;  // at least one, no duplicates
  Granularity granularity = Granularity::Raw;
  double weak_contribution_threshold = 0.1;  // a ratio: 0.10 is 10 %
  // One note per inferred or noteworthy setting, in the order they were settled.
  std::vector<std::string> auto_notes;
  // The per-segment sums, when the options named every column and period so that the read
  // that resolved them could sum them too; else none, and the table is read again. The
  // aggregation takes them over.
  std::shared_ptr<DriverSums> gathered;
};

// Reads the CSV file once and settles the metric, period and group-by columns and the two
// compared periods, inferring what the request leaves open when it asks for --auto.
AuditSpec resolve_audit_spec(const AuditRequest& request);

}  // namespace korvane::answer_audit
