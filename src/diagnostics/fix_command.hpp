#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "report/report_output.hpp"

namespace korvane::diagnostics {

// `korvane fix DIR --queries FILE`: simulates the query set and prints the first fix to try,
// with fix.json. No gates.
void run_fix(const cli::Fix& args, const config::Config& config,
             const report::OutputOptions& outputs);

}  // namespace korvane::diagnostics
