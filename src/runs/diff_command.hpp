#pragma once

#include "cli/cli.hpp"
#include "report/report_output.hpp"

namespace korvane::runs {

// `korvane diff --baseline A --current B`: explains the drift between two run artifacts,
// saves diff.json where the output options say, and prints the text report or the JSON.
void run_diff(const cli::Diff& args, const report::OutputOptions& outputs);

}  // namespace korvane::runs
