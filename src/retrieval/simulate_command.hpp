#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "driver/fail_on.hpp"
#include "driver/report_output.hpp"

namespace korvane::retrieval {

// `korvane simulate DIR --queries FILE`: simulates the query set, writes simulation.json,
// prints the report, then applies the --fail-on-* gates.
void run_simulate(const cli::Simulate& args, const config::Config& config,
                  const driver::OutputOptions& outputs, const driver::FailOnThresholds& thresholds);

}  // namespace korvane::retrieval
