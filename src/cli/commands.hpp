#pragma once

// Declaring the subcommands to CLI11: one setup function per subcommand, each filling its
// own args record. Private to the cli folder.

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.hpp"

namespace korvane::cli {

// A declared subcommand and how to take its filled record once parsing is done.
struct DeclaredCommand {
  CLI::App* app;
  std::function<Commands()> take;
};
using CommandTable = std::vector<DeclaredCommand>;

enum class Listing { Shown, Hidden };

// The subcommand's parser and the record its options write into.
template <class Record>
struct NewCommand {
  CLI::App& app;
  Record& args;
};

// Adds a subcommand whose options fill a fresh Record; global options may follow it.
template <class Record>
NewCommand<Record> add_command(CLI::App& parent, CommandTable& table, const std::string& name,
                               const std::string& about, Listing listing) {
  auto args = std::make_shared<Record>();
  CLI::App* app = parent.add_subcommand(name, about);
  app->fallthrough();
  if (listing == Listing::Hidden) app->group("");
  table.push_back({app, [args] { return Commands{*args}; }});
  return {*app, *args};
}

// Subcommands that work on a documents directory.
void add_readiness(CLI::App& parent, CommandTable& table);
void add_simulate(CLI::App& parent, CommandTable& table);
void add_explain(CLI::App& parent, CommandTable& table);
void add_fix(CLI::App& parent, CommandTable& table);
void add_chunks(CLI::App& parent, CommandTable& table);
void add_coverage(CLI::App& parent, CommandTable& table);
void add_compare_query(CLI::App& parent, CommandTable& table);
void add_optimize(CLI::App& parent, CommandTable& table);
void add_self_test(CLI::App& parent, CommandTable& table);

// Subcommands that read only their own input files.
void add_diff(CLI::App& parent, CommandTable& table);
void add_save_run(CLI::App& parent, CommandTable& table);
void add_mcp_import(CLI::App& parent, CommandTable& table);
void add_answer_audit(CLI::App& parent, CommandTable& table);
void add_compare_runs(CLI::App& parent, CommandTable& table);

}  // namespace korvane::cli
