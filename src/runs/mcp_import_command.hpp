#pragma once

#include "cli/cli.hpp"

namespace korvane::runs {

// `korvane mcp-import --in TRACE --out PATH`: finds the question, the answer and the retrieved
// documents in an agent trace (at the given pointers or in the usual places), validates them
// and writes a run artifact.
void run_mcp_import(const cli::McpImport& args);

}  // namespace korvane::runs
