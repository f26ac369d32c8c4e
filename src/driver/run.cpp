#include "driver/run.hpp"

#include <fmt/format.h>

#include <exception>
#include <iostream>
#include <new>
#include <variant>

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "core/fs.hpp"
#include "core/memory.hpp"
#include "core/numbers.hpp"
#include "core/parallel.hpp"
#include "driver/command_table.hpp"

namespace korvane::driver {

namespace {

config::Config resolve_config(const cli::GlobalOptions& global) {
  config::Config config = config::load_config(global.config);
  if (global.embedder) config::apply_embedder_override(config, *global.embedder);
  if (global.cache_dir) config.cache_dir = global.cache_dir->string();
  if (global.low_sim_threshold) config.low_sim_threshold = *global.low_sim_threshold;
  if (global.no_match_threshold) config.no_match_threshold = *global.no_match_threshold;
  config::validate_config(config);
  return config;
}

void check_fail_on_dominant(const std::optional<float>& dominant) {
  // Negated so that NaN is refused too.
  if (dominant && !(*dominant >= 0.0F && *dominant <= 1.0F)) {
    throw core::Error("fail_on_dominant must be in [0, 1], got " +
                      core::format_shortest(*dominant));
  }
}

// Only subcommands with gates take the limits; elsewhere a --fail-on-* would silently do
// nothing.
void refuse_gates(const CommandRow& command, const retrieval::FailOnThresholds& gates) {
  if (command.has_gates || !gates.any()) return;
  throw core::Error(fmt::format(
      "--fail-on-* flags are supported only for readiness/simulate (not {})", command.syntax.name));
}

// The JUnit report is made of query results or checks; a subcommand without them would
// leave the file unwritten without a word.
void refuse_junit(const CommandRow& command, const report::OutputOptions& outputs) {
  if (command.writes_junit || !outputs.junit_out) return;
  throw core::Error(
      fmt::format("--junit-out is supported only for readiness/simulate/self-test (not {})",
                  command.syntax.name));
}

// Only subcommands with a report the page can show write one; elsewhere the file would be
// silently missing.
void refuse_html_report(const CommandRow& command, const report::OutputOptions& outputs) {
  if (command.writes_html_report || !outputs.html_report) return;
  throw core::Error(
      fmt::format("--html-report is supported only for readiness/simulate/chunks/coverage (not {})",
                  command.syntax.name));
}

}  // namespace

int run(int argc, const char* const* argv) {
  cli::ParseOutcome parsed = cli::parse_cli(argc, argv, command_syntax());
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const cli::Cli& cli = std::get<cli::Cli>(parsed);
  const cli::GlobalOptions& global = cli.global;

  core::thread_count();  // a bad KORVANE_THREADS fails before any work starts
  const config::Config config = resolve_config(global);
  check_fail_on_dominant(global.fail_on_dominant);
  if (global.artifacts_dir) core::create_directories(*global.artifacts_dir);

  const report::OutputOptions outputs{global.artifacts_dir, global.json_out, global.html_out,
                                      global.junit_out,     false,           global.details,
                                      global.html_report};
  const retrieval::FailOnThresholds gates{global.fail_on_weak, global.fail_on_no_match,
                                          global.fail_on_dominant, global.fail_on_missed};
  const CommandRow& command = command_row(cli.command);
  refuse_gates(command, gates);
  refuse_junit(command, outputs);
  refuse_html_report(command, outputs);
  command.run(cli.command, config, outputs, gates);
  return core::k_exit_ok;
}

int run_with_exit_code(int argc, const char* const* argv) {
  core::keep_freed_memory();
  try {
    const int status = run(argc, argv);
    // Help and version texts go through the C++ stream: a lost text is a failure too.
    core::flush_standard_output();
    return status;
  } catch (const core::Error& error) {
    std::cerr << "Error: " << error.what() << '\n';
    return error.code();
  } catch (const std::bad_alloc&) {
    std::cerr << "Error: out of memory\n";
    return core::k_exit_failure;
  } catch (const std::exception& error) {
    std::cerr << "Error: " << error.what() << '\n';
    return core::k_exit_failure;
  } catch (...) {
    std::cerr << "Error: unknown error\n";
    return core::k_exit_failure;
  }
}

}  // namespace korvane::driver
