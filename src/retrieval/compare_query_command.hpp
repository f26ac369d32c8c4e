#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "report/report_output.hpp"

namespace korvane::retrieval {

// `korvane compare-query DIR QUERY`: the first five results side by side, as compare.json,
// compare.html and text.
void run_compare_query(const cli::CompareQuery& args, const config::Config& config,
                       const report::OutputOptions& outputs);

}  // namespace korvane::retrieval
