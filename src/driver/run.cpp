#include "driver/run.hpp"

#include <fmt/format.h>

#include <exception>
#include <iostream>
#include <string_view>
#include <variant>

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "core/fs.hpp"
#include "core/numbers.hpp"
#include "diagnostics/chunks_command.hpp"
#include "retrieval/retrieval_findings.hpp"
#include "report/report_output.hpp"
#include "retrieval/compare_query_command.hpp"
#include "retrieval/explain_command.hpp"
#include "retrieval/simulate_command.hpp"

namespace korvane::driver {

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// Stands in for a subcommand whose run function does not exist yet; takes the same
// arguments so that wiring the real one in changes only the function name.
template <class... Args>
[[noreturn]] void not_implemented(std::string_view command, const Args&...) {
  throw core::Error(fmt::format("{} is not implemented yet", command));
}

// The outputs as one subcommand sees them: with its own --json.
report::OutputOptions with_json(report::OutputOptions outputs, bool json) {
  outputs.json = json;
  return outputs;
}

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

// Only readiness and simulate have gates; elsewhere a --fail-on-* would silently do nothing.
void refuse_gates(const cli::Commands& command, const retrieval::FailOnThresholds& gates) {
  const bool has_gates = std::holds_alternative<cli::Readiness>(command) ||
                         std::holds_alternative<cli::Simulate>(command);
  if (has_gates) return;
  if (gates.weak || gates.no_match || gates.dominant) {
    throw core::Error(
        fmt::format("--fail-on-* flags are supported only for readiness/simulate (not {})",
                    cli::command_name(command)));
  }
}

// One line per subcommand: its run function and what it is handed. `own(json)` is the
// outputs with the subcommand's own --json.
void dispatch(const cli::Commands& command, const config::Config& config,
              const report::OutputOptions& outputs, const retrieval::FailOnThresholds& gates) {
  const auto own = [&](bool json) { return with_json(outputs, json); };
  // clang-format off
  std::visit(Overloaded{
      [&](const cli::Readiness& a) { not_implemented("readiness", a, config, own(a.json), gates); },
      [&](const cli::Simulate& a) { retrieval::run_simulate(a, config, own(a.json), gates); },
      [&](const cli::Explain& a) { retrieval::run_explain(a, config, outputs); },
      [&](const cli::Diff& a) { not_implemented("diff", a, config, outputs); },
      [&](const cli::SaveRun& a) { not_implemented("save-run", a, config, outputs); },
      [&](const cli::McpImport& a) { not_implemented("mcp-import", a, config, outputs); },
      [&](const cli::Fix& a) { not_implemented("fix", a, config, own(a.json)); },
      [&](const cli::AnswerAudit& a) { not_implemented("answer-audit", a, config, own(a.json)); },
      [&](const cli::Chunks& a) { diagnostics::run_chunks(a, config, own(a.json)); },
      [&](const cli::Coverage& a) { not_implemented("coverage", a, config, own(a.json)); },
      [&](const cli::CompareQuery& a) { retrieval::run_compare_query(a, config, outputs); },
      [&](const cli::Optimize& a) { not_implemented("optimize", a, config, own(a.json)); },
      [&](const cli::CompareRuns& a) { not_implemented("compare-runs", a, config, own(a.json)); },
      [&](const cli::SelfTest& a) { not_implemented("self-test", a, config, own(a.json)); },
  }, command);
  // clang-format on
}

}  // namespace

int run(int argc, const char* const* argv) {
  cli::ParseOutcome parsed = cli::parse_cli(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const cli::Cli& cli = std::get<cli::Cli>(parsed);
  const cli::GlobalOptions& global = cli.global;

  const config::Config config = resolve_config(global);
  check_fail_on_dominant(global.fail_on_dominant);
  if (global.artifacts_dir) core::create_directories(*global.artifacts_dir);

  const report::OutputOptions outputs{global.artifacts_dir, global.json_out, global.html_out, false};
  const retrieval::FailOnThresholds gates{global.fail_on_weak, global.fail_on_no_match,
                               global.fail_on_dominant};
  refuse_gates(cli.command, gates);
  dispatch(cli.command, config, outputs, gates);
  return core::k_exit_ok;
}

int run_with_exit_code(int argc, const char* const* argv) {
  try {
    return run(argc, argv);
  } catch (const core::Error& error) {
    std::cerr << "Error: " << error.what() << '\n';
    return error.code();
  } catch (const std::exception& error) {
    std::cerr << "Error: " << error.what() << '\n';
    return core::k_exit_failure;
  } catch (...) {
    std::cerr << "Error: unknown error\n";
    return core::k_exit_failure;
  }
}

}  // namespace korvane::driver
