#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "report/report_output.hpp"
#include "retrieval/retrieval_findings.hpp"

namespace korvane::driver {

// Runs a subcommand on its parsed args record, with the outputs and the --fail-on-* limits.
using RunCommand = std::function<void(const cli::Commands& args, const config::Config& config,
                                      const report::OutputOptions& outputs,
                                      const retrieval::FailOnThresholds& gates)>;

// One subcommand: what the parser, command_name, the gate refusal and the dispatch read.
struct CommandRow {
  cli::CommandSyntax syntax;
  bool has_gates = false;  // takes the --fail-on-* limits; every other subcommand refuses them
  RunCommand run;
  bool writes_junit = false;        // writes --junit-out; every other subcommand refuses it
  bool writes_html_report = false;  // writes --html-report; every other subcommand refuses it
};

// Every subcommand, one row each, in the order of the help listing.
std::span<const CommandRow> command_table();

// The row of the subcommand whose args record this is.
const CommandRow& command_row(const cli::Commands& command);

// The canonical name ("compare-runs" also when invoked as "compare").
std::string_view command_name(const cli::Commands& command);

// The table as the parser reads it.
std::vector<cli::CommandSyntax> command_syntax();

}  // namespace korvane::driver
