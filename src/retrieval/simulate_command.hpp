#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "report/report_output.hpp"
#include "retrieval/retrieval_findings.hpp"

namespace korvane::retrieval {

// `korvane simulate DIR --queries FILE`: simulates the query set, writes simulation.json,
// prints the report, then applies the --fail-on-* gates.
void run_simulate(const cli::Simulate& args, const config::Config& config,
                  const report::OutputOptions& outputs, const FailOnThresholds& thresholds);

}  // namespace korvane::retrieval
