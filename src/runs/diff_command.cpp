/*
 * Runs one drift analysis and uses it for both the saved and the printed report; args.format
 * overrides the json flag on a copy of the output options.
 */
#include "runs/diff_command.hpp"

#include "runs/drift.hpp"
#include "runs/drift_report.hpp"

namespace korvane::runs {

void run_diff(const cli::Diff& args, const report::OutputOptions& outputs) {
  const DiffReport report = analyze_drift(args.baseline, args.current);
  const core::JsonValue json = to_json(report);
  report::write_report_json(outputs, "diff.json", json);
  report::OutputOptions printing = outputs;
  printing.json = args.format == cli::DiffFormat::Json;
  report::print_report(printing, json, render_diff_text(report) + "\n");
}

}  // namespace korvane::runs
