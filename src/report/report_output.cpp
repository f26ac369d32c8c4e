/*
 * Builds the common JSON report and sends reports to files or standard output as OutputOptions
 * asks. A command asks finding_detail before gathering findings, and passes them through
 * reported_findings for the text and JSON forms. The JSON and HTML report writers share
 * write_routed, while the audit page has its own path and no default.
 */
#include "report/report_output.hpp"

#include "core/fs.hpp"
#include "core/version.hpp"

namespace korvane::report {

namespace {

constexpr std::string_view k_schema_version = "1";

// The one routing rule for report files: the explicit path wins, else the artifacts
// directory with the default name, else nothing is written.
void write_routed(const std::optional<std::filesystem::path>& explicit_path,
                  const std::optional<std::filesystem::path>& artifacts_dir,
                  std::string_view default_name, std::string_view text) {
  if (explicit_path) {
    core::create_parent_directories(*explicit_path);
    core::write_file(*explicit_path, text);
  } else if (artifacts_dir) {
    // Only the directory itself is created, so default_name should be a plain file name; an
    // absolute one would replace the directory when joined.
    core::create_directories(*artifacts_dir);
    core::write_file(*artifacts_dir / default_name, text);
  }
}

}  // namespace

core::JsonObject meta_header(std::string_view command) {
  core::JsonObject meta;
  meta.add("schema_version", k_schema_version)
      .add("tool_version", core::k_version)
      .add("command", command);
  return meta;
}

core::JsonValue to_json(const CommonReport& report) {
  core::JsonObject object;
  object.add("meta", meta_header(report.command))
      .add("documents", report.documents)
      .add("chunks", report.chunks);
  // Presence decides, not value: a passes of 0 is still written. Findings are written even when
  // empty, and with any subjects they still hold.
  if (report.passes) object.add("passes", *report.passes);
  if (report.fails) object.add("fails", *report.fails);
  object.add("findings", to_json(report.findings));
  if (!report.retrievals.empty()) object.add("retrievals", report.retrievals);
  if (report.expectations) object.add("expectations", *report.expectations);
  if (report.coverage) object.add("coverage", *report.coverage);
  if (report.chunk_stats) object.add("chunk_stats", *report.chunk_stats);
  if (report.sim_summary) object.add("sim_summary", *report.sim_summary);
  if (report.config) object.add("config", *report.config);
  return object;
}

void write_report_json(const OutputOptions& outputs, std::string_view default_name,
                       const core::JsonValue& report) {
  // Skips building the JSON text when write_routed would have nowhere to put it.
  if (!outputs.json_out && !outputs.artifacts_dir) return;
  write_routed(outputs.json_out, outputs.artifacts_dir, default_name, core::to_json_pretty(report));
}

void write_report_html(const OutputOptions& outputs, std::string_view default_name,
                       std::string_view page) {
  write_routed(outputs.html_out, outputs.artifacts_dir, default_name, page);
}

bool wants_json(const OutputOptions& outputs) {
  // Must cover what write_report_json and print_report read, or a command could hand them an empty
  // value in place of its report.
  return outputs.json || outputs.json_out || outputs.artifacts_dir;
}

Detail finding_detail(const OutputOptions& outputs) {
  // The audit page lists ids even without --details, so they must be gathered for it;
  // reported_findings then keeps them out of the other reports.
  return outputs.details || outputs.html_report ? Detail::Ids : Detail::Summary;
}

std::vector<Finding> reported_findings(const OutputOptions& outputs,
                                       const std::vector<Finding>& findings) {
  return outputs.details ? findings : without_subjects(findings);
}

void write_html_report(const OutputOptions& outputs, std::string_view page) {
  // Follows html_report alone, unlike write_report_html, which reads html_out and falls back to
  // the artifacts directory.
  if (!outputs.html_report) return;
  core::create_parent_directories(*outputs.html_report);
  core::write_file(*outputs.html_report, page);
}

void print_report(const OutputOptions& outputs, const core::JsonValue& report,
                  std::string_view text) {
  if (outputs.json) {
    core::write_standard_output(core::to_json_pretty(report) + '\n');
  } else {
    core::write_standard_output(text);
  }
}

}  // namespace korvane::report
