#include "cli/cli.hpp"

#include <array>
#include <iostream>
#include <string_view>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "core/exit_status.hpp"
#include "core/version.hpp"

namespace korvane::cli {

namespace {

constexpr std::array<std::string_view, 14> k_command_names = {
    "readiness",     "simulate", "explain",      "diff",     "save-run",
    "mcp-import",    "fix",      "answer-audit", "chunks",   "coverage",
    "compare-query", "optimize", "compare-runs", "self-test"};
static_assert(k_command_names.size() == std::variant_size_v<Commands>);

void add_global_options(CLI::App& app, GlobalOptions& global) {
  add_path(app, "--config", global.config, "CONFIG",
           "Optional config file (defaults to quilmot.toml in CWD)");
  add_text(app, "--embedder", global.embedder, "EMBEDDER",
           "Override embedder provider: null | openai");
  add_path(app, "--cache-dir", global.cache_dir, "CACHE_DIR", "Override cache directory");
  add_f32(app, "--low-sim-threshold", global.low_sim_threshold, "LOW_SIM_THRESHOLD",
          "Override low similarity threshold (default from config)");
  add_f32(app, "--no-match-threshold", global.no_match_threshold, "NO_MATCH_THRESHOLD",
          "Override no-match threshold (default from config)");
  add_path(app, "--artifacts-dir", global.artifacts_dir, "ARTIFACTS_DIR",
           "Write JSON artifacts to this directory (e.g., artifacts/)");
  add_path(app, "--json-out", global.json_out, "JSON_OUT",
           "Write single JSON output to this file (overrides artifacts_dir for that run)");
  add_path(app, "--html-out", global.html_out, "HTML_OUT",
           "Write HTML report output to this file (supported by explain)");
  add_f32(app, "--fail-on-dominant", global.fail_on_dominant, "FAIL_ON_DOMINANT",
          "Fail if dominant document rate exceeds this value (0-1)");
  add_count(app, "--fail-on-weak", global.fail_on_weak, "FAIL_ON_WEAK",
            "Fail if weak (low similarity) queries exceed this count");
  add_count(app, "--fail-on-no-match", global.fail_on_no_match, "FAIL_ON_NO_MATCH",
            "Fail if no-match queries exceed this count");
}

// `korvane help [SUBCOMMAND]`: the help of the program or of one subcommand, on stdout.
int print_requested_help(CLI::App& app, const std::optional<std::string>& topic) {
  if (!topic) {
    // app.help() would delegate to the parsed `help` subcommand itself.
    std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    return core::k_exit_ok;
  }
  try {
    std::cout << app.get_subcommand(*topic)->help(app.get_name());
    return core::k_exit_ok;
  } catch (const CLI::Error& error) {  // an unknown subcommand name
    app.exit(error);
    return core::k_exit_usage;
  }
}

}  // namespace

std::string command_name(const Commands& command) {
  return std::string(k_command_names.at(command.index()));
}

ParseOutcome parse_cli(int argc, const char* const* argv) {
  CLI::App app("Korvane: debug retrieval before you blame the model", "korvane");
  app.set_version_flag("-V,--version", "korvane " + std::string(core::k_version));
  app.require_subcommand(1);

  GlobalOptions global;
  add_global_options(app, global);

  CommandTable table;
  add_readiness(app, table);
  add_simulate(app, table);
  add_explain(app, table);
  add_diff(app, table);
  add_save_run(app, table);
  add_mcp_import(app, table);
  add_fix(app, table);
  add_answer_audit(app, table);
  add_chunks(app, table);
  add_coverage(app, table);
  add_compare_query(app, table);
  add_optimize(app, table);
  add_compare_runs(app, table);
  add_self_test(app, table);

  CLI::App* help =
      app.add_subcommand("help", "Print this help or the help of the given subcommand");
  std::optional<std::string> help_topic;
  add_text(*help, "subcommand", help_topic, "SUBCOMMAND");

  // A bare invocation is almost always someone asking what the tool does.
  if (argc <= 1) {
    std::cerr << app.help();
    return core::k_exit_usage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? core::k_exit_ok : core::k_exit_usage;
  }

  if (help->parsed()) return print_requested_help(app, help_topic);
  for (const DeclaredCommand& declared : table) {
    if (declared.app->parsed()) return Cli{global, declared.take()};
  }
  // require_subcommand(1) makes this unreachable; keep the usage status if it ever is.
  std::cerr << app.help();
  return core::k_exit_usage;
}

}  // namespace korvane::cli
