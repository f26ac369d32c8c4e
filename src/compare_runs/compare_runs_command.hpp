#pragma once

#include "cli/cli.hpp"
#include "report/report_output.hpp"

namespace korvane::compare_runs {

// `korvane compare-runs BASELINE IMPROVED`: compares two simulation reports, writes
// compare_runs.json, prints the summary or the table, then applies the --fail-if-* gates
// (exit status 3). Reads only the two files.
void run_compare_runs(const cli::CompareRuns& args, const report::OutputOptions& outputs);

}  // namespace korvane::compare_runs
