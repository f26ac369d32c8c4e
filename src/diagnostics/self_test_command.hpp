#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "report/report_output.hpp"

namespace korvane::diagnostics {

// `korvane self-test [--docs DIR] [--queries FILE]`: smoke checks that documents, chunks and
// queries load and that every expected document is retrieved; self_test.json, then status 2
// when a check failed.
void run_self_test(const cli::SelfTest& args, const config::Config& config,
                   const report::OutputOptions& outputs);

}  // namespace korvane::diagnostics
