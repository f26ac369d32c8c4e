#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "report/report_output.hpp"

namespace korvane::diagnostics {

// `korvane optimize DIR --queries FILE`: simulates the query set for every pair of the
// chunk-size and overlap grid, ranks the pairs and reports the best, with optimize.json and
// optionally the winning pair as a configuration snippet. No gates.
void run_optimize(const cli::Optimize& args, const config::Config& config,
                  const report::OutputOptions& outputs);

}  // namespace korvane::diagnostics
