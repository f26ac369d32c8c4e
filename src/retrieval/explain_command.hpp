#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "report/report_output.hpp"

namespace korvane::retrieval {

// `korvane explain DIR QUERY`: every component of the score of each top_k chunk, as
// explain.json, explain.html and text.
void run_explain(const cli::Explain& args, const config::Config& config,
                 const report::OutputOptions& outputs);

}  // namespace korvane::retrieval
