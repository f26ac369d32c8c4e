/*
 * Runs the import from start to end: reads the trace, parses the parts the pointers call for,
 * builds the artifact, adds the context, validates, writes and reports.
 */
#include "runs/mcp_import_command.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "core/error.hpp"
#include "core/fs.hpp"
#include "model/json_reader.hpp"
#include "model/run_artifact.hpp"
#include "runs/trace_import.hpp"

namespace korvane::runs {

void run_mcp_import(const cli::McpImport& args) {
  const std::string path = args.input.string();
  const std::string text =
      core::with_context("reading " + path, [&] { return core::read_file(args.input); });
  const TracePointers pointers{args.question_pointer, args.answer_pointer, args.docs_pointer};
  // The parse and import_trace must get the same pointers, since the first decides which values
  // the second can find.
  const model::Json trace = core::with_context(
      "parsing JSON " + path, [&] { return model::parse_json(text, trace_parts(pointers)); });

  model::RunArtifact artifact = import_trace(trace, pointers);
  artifact.context = model::run_context(args.model, args.top_k);
  // Validation precedes writing, so a rejected artifact leaves no output.
  model::validate_run_artifact(artifact, model::k_out_artifact_label);
  model::write_run_artifact(artifact, args.out);
  std::fputs(fmt::format("Saved run artifact from MCP JSON: {}\n", args.out.string()).c_str(),
             stdout);
  std::fflush(stdout);
}

}  // namespace korvane::runs
