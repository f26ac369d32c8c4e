#pragma once

// Declaring each subcommand's options to CLI11, one function per args record, each binding
// the options to the record's fields. Private to the cli folder.

#include <CLI/CLI.hpp>

#include "cli/cli.hpp"

namespace korvane::cli {

// Subcommands that work on a documents directory (corpus_options.cpp).
void declare_options(CLI::App& app, Readiness& args);
void declare_options(CLI::App& app, Simulate& args);
void declare_options(CLI::App& app, Explain& args);
void declare_options(CLI::App& app, Fix& args);
void declare_options(CLI::App& app, Chunks& args);
void declare_options(CLI::App& app, Coverage& args);
void declare_options(CLI::App& app, CompareQuery& args);
void declare_options(CLI::App& app, Optimize& args);
void declare_options(CLI::App& app, SelfTest& args);

// Subcommands that read only their own input files (file_options.cpp).
void declare_options(CLI::App& app, Diff& args);
void declare_options(CLI::App& app, SaveRun& args);
void declare_options(CLI::App& app, McpImport& args);
void declare_options(CLI::App& app, AnswerAudit& args);
void declare_options(CLI::App& app, CompareRuns& args);

}  // namespace korvane::cli
