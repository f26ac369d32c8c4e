#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "report/report_output.hpp"

namespace korvane::diagnostics {

// `korvane coverage DIR [--queries FILE]`: topic coverage of the corpus, or with a query set
// how many queries are answered well, weakly or not at all; coverage.json. No gates.
void run_coverage(const cli::Coverage& args, const config::Config& config,
                  const report::OutputOptions& outputs);

}  // namespace korvane::diagnostics
