#pragma once

#include "cli/cli.hpp"

namespace korvane::runs {

// `korvane save-run --out PATH --question Q --answer A [--retrieved-docs FILE]`: validates the
// run and writes it as a run artifact, creating the missing folders of --out.
void run_save_run(const cli::SaveRun& args);

}  // namespace korvane::runs
