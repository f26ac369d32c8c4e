#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "report/finding.hpp"

namespace korvane::report {

// Where a reporting subcommand sends its report.
struct OutputOptions {
  std::optional<std::filesystem::path> artifacts_dir;
  std::optional<std::filesystem::path> json_out;
  std::optional<std::filesystem::path> html_out;
  std::optional<std::filesystem::path> junit_out;
  bool json = false;     // the subcommand's own --json: JSON instead of text on stdout
  bool details = false;  // --details: findings name their subjects, inspections show chunk text
  std::optional<std::filesystem::path> html_report;  // --html-report: the audit page
};

// Detail::Ids when some output names the subjects of findings: --details or the audit page.
Detail finding_detail(const OutputOptions& outputs);
// The findings as the text and JSON reports show them: with subjects only under --details.
std::vector<Finding> reported_findings(const OutputOptions& outputs,
                                       const std::vector<Finding>& findings);
// Writes the audit page to --html-report, when given.
void write_html_report(const OutputOptions& outputs, std::string_view page);

// {"schema_version": "1", "tool_version": "0.1.3", "command": ...}
core::JsonObject meta_header(std::string_view command);

// The report shared by chunks, readiness, simulate and coverage. Optional sections are left
// out of the JSON when absent.
struct CommonReport {
  std::string command;
  std::uint64_t documents = 0;
  std::uint64_t chunks = 0;
  std::optional<std::uint64_t> passes;
  std::optional<std::uint64_t> fails;
  std::vector<report::Finding> findings;
  core::JsonArray retrievals;  // written only when not empty
  std::optional<core::JsonArray> expectations;
  std::optional<core::JsonValue> coverage;
  std::optional<core::JsonValue> chunk_stats;
  std::optional<core::JsonValue> sim_summary;
  std::optional<core::JsonValue> config;
};

core::JsonValue to_json(const CommonReport& report);

// Writes the report to --json-out, else to <artifacts_dir>/<default_name>, else nowhere.
void write_report_json(const OutputOptions& outputs, std::string_view default_name,
                       const core::JsonValue& report);
// The same routing for an HTML page, with --html-out in place of --json-out.
void write_report_html(const OutputOptions& outputs, std::string_view default_name,
                       std::string_view page);

// Whether any output reads the JSON report (--json, --json-out or --artifacts-dir): a command
// whose JSON is large builds it only then, and passes an empty value otherwise.
bool wants_json(const OutputOptions& outputs);

// Prints the report on stdout: its JSON plus a newline under --json, else `text` as is.
void print_report(const OutputOptions& outputs, const core::JsonValue& report,
                  std::string_view text);

}  // namespace korvane::report
