#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "report/report_output.hpp"

namespace korvane::diagnostics {

// `korvane chunks <docs>`: chunk size and coherence diagnostics, as text or JSON.
void run_chunks(const cli::Chunks& args, const config::Config& config,
                const report::OutputOptions& outputs);

}  // namespace korvane::diagnostics
