#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "report/report_output.hpp"
#include "retrieval/retrieval_findings.hpp"

namespace korvane::diagnostics {

// `korvane readiness DIR [--queries FILE]`: metadata, chunk and (with a query set) retrieval
// findings in one report, readiness.json, then the --fail-on-* gates of the simulation.
void run_readiness(const cli::Readiness& args, const config::Config& config,
                   const report::OutputOptions& outputs,
                   const retrieval::FailOnThresholds& thresholds);

}  // namespace korvane::diagnostics
