/*
 * Holds the subcommands as one static table of rows, each joining the syntax the parser reads to a
 * callable that runs the command. The row template wraps run functions of differing parameter
 * lists in one signature, and with_junit and with_html_report then mark the rows that write those
 * reports. The driver parses with command_syntax, finds the row by the variant index of the parsed
 * record, lets the row's flags refuse unsupported options, and only then calls its run member.
 */
#include "driver/command_table.hpp"

#include <algorithm>
#include <type_traits>

#include "answer_audit/answer_audit_command.hpp"
#include "compare_runs/compare_runs_command.hpp"
#include "diagnostics/chunks_command.hpp"
#include "diagnostics/coverage_command.hpp"
#include "diagnostics/fix_command.hpp"
#include "diagnostics/optimize_command.hpp"
#include "diagnostics/readiness_command.hpp"
#include "diagnostics/self_test_command.hpp"
#include "retrieval/compare_query_command.hpp"
#include "retrieval/explain_command.hpp"
#include "retrieval/simulate_command.hpp"
#include "runs/diff_command.hpp"
#include "runs/mcp_import_command.hpp"
#include "runs/save_run_command.hpp"

namespace korvane::driver {

namespace {

// Whether a subcommand takes the --fail-on-* limits, written out in each row.
struct WithGates {};
// A type of its own rather than a bool value, so that the choice is known at compile time and can
// be checked against the run function's signature.
struct NoGates {};
constexpr WithGates fail_on_gates;
constexpr NoGates no_gates;

// A row for the subcommand whose arguments are a Record, with the other names it answers
// to. `run` is the subcommand's run function, taking (args, config, outputs), (args, outputs)
// when it has no use for the configuration, (args) alone when it writes no report either,
// or, with gates, (args, config, outputs, gates); the outputs it gets carry its own --json
// where it has one.
// `examples` are one to three whole command lines for the end of its help.
template <class Record, class Gates, class Run>
CommandRow row(std::string_view name, std::string_view about, cli::Listing listing, Gates, Run run,
               std::vector<std::string_view> examples, std::vector<std::string_view> aliases = {}) {
  // Only the type of the gates argument matters; its value is left unnamed and unused.
  constexpr bool has_gates = std::is_same_v<Gates, WithGates>;
  // True only for a run function that can be called with all four arguments; one taking (args,
  // config, outputs) gives false.
  constexpr bool takes_gates =
      std::is_invocable_v<Run, const Record&, const config::Config&, const report::OutputOptions&,
                          const retrieval::FailOnThresholds&>;
  // A wrong entry in the gates column stops the build: marking run_simulate with no_gates would
  // give false on the left and true on the right.
  static_assert(has_gates == takes_gates, "the gates column must match the run function");
  // Captures the run function by value, because the lambda is stored in the row and outlives this
  // call.
  const auto dispatch = [run](const cli::Commands& command, const config::Config& config,
                              const report::OutputOptions& outputs,
                              const retrieval::FailOnThresholds& gates) {
    // std::get throws std::bad_variant_access when the variant holds another record, so a row may
    // be run only on a command it was looked up for, as command_row does by index.
    const Record& args = std::get<Record>(command);
    // The shared outputs are const; the copy lets this subcommand set its own json flag without
    // touching them.
    report::OutputOptions own = outputs;
    // Compiled in only for records that have a json member; for the others the value given by the
    // caller stays as it is.
    if constexpr (requires { args.json; }) own.json = args.json;
    // The branches must be if constexpr: a call with the wrong number of arguments would not
    // compile even if it were never reached. The limits are dropped in the ungated branches, which
    // loses nothing, since the driver has already refused any limit that was set for such a row.
    if constexpr (has_gates) {
      run(args, config, own, gates);
    } else if constexpr (std::is_invocable_v<Run, const Record&>) {
      run(args);
    } else if constexpr (std::is_invocable_v<Run, const Record&, const report::OutputOptions&>) {
      run(args, own);
    } else {
      run(args, config, own);
    }
  };
  // A gated subcommand's help names the gates and where its reports can go.
  std::vector<std::string_view> globals;
  // Without gates the list stays empty, and the two wrappers below leave it so.
  if (has_gates) {
    globals = {"--config",       "--json-out",         "--artifacts-dir", "--fail-on-dominant",
               "--fail-on-weak", "--fail-on-no-match", "--fail-on-missed"};
  }
  // Filled by position, so the order must follow the members of CommandSyntax and CommandRow. The
  // two report flags are left out and keep their default of false until a wrapper sets them.
  return {{name, about, listing, cli::record_index<Record>, std::move(aliases), std::move(examples),
           std::move(globals)},
          has_gates,
          dispatch};
}

// The row of a subcommand whose results are test cases a CI system can show.
CommandRow with_junit(CommandRow row) {
  row.writes_junit = true;
  // The flag and the help text are separate: self-test has no gates, so it may write the report
  // while its list of global options stays empty.
  if (row.has_gates) row.syntax.global_options.push_back("--junit-out");
  return row;
}

// The row of a subcommand whose report the audit page of --html-report can show.
CommandRow with_html_report(CommandRow row) {
  row.writes_html_report = true;
  // chunks and coverage get the flag but no added options here. readiness, wrapped by with_junit
  // first, ends with ten: the seven from row, then --junit-out, --html-report and --details.
  if (row.has_gates) {
    row.syntax.global_options.push_back("--html-report");
    row.syntax.global_options.push_back("--details");
  }
  return row;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so spans and references
// into it stay valid. A new subcommand needs a record type that is an alternative of cli::Commands
// and exactly one row here; its position sets its place in the help.
std::span<const CommandRow> command_table() {
  using enum cli::Listing;
  using namespace cli;
  // clang-format off
  static const std::vector<CommandRow> table = {
      with_html_report(with_junit(row<Readiness>("readiness", "Full retrieval readiness audit", Hidden, fail_on_gates, diagnostics::run_readiness,
          {"korvane readiness docs --queries queries.yaml",
           "korvane readiness docs --queries queries.yaml --json-out reports/readiness.json --fail-on-weak 0 --fail-on-dominant 0.3",
           "korvane readiness docs --queries queries.yaml --html-report reports/readiness.html --details"}))),
      with_html_report(with_junit(row<Simulate>("simulate", "Simulate retrieval with a query set", Shown, fail_on_gates, retrieval::run_simulate,
          {"korvane simulate docs --queries queries.yaml",
           "korvane simulate docs --queries queries.yaml --json-out reports/simulate.json --junit-out reports/simulate.xml --fail-on-missed 0",
           "korvane --embedder openai simulate docs --queries queries.yaml"}))),
      row<Explain>("explain", "Explain why top docs ranked for one query", Shown, no_gates, retrieval::run_explain,
          {"korvane explain docs --query \"refund policy\"",
           "korvane explain docs --query \"refund policy\" --html-out explain.html"}),
      row<Diff>("diff", "Compare two run artifacts and explain behavior drift", Shown, no_gates, runs::run_diff,
          {"korvane diff --baseline runs/before.json --current runs/after.json",
           "korvane diff --baseline runs/before.json --current runs/after.json --format json"}),
      row<SaveRun>("save-run", "Save one run artifact JSON for later diffing", Shown, no_gates, runs::run_save_run,
          {"korvane save-run --out runs/before.json --question \"How long do refunds take?\" --answer \"5 to 10 days\"",
           "korvane save-run --out runs/after.json --question \"How long do refunds take?\" --answer \"5 to 10 days\" --retrieved-docs docs.json --top-k 2"}),
      row<McpImport>("mcp-import", "Convert MCP/agent trace JSON into a run artifact for `diff`", Shown, no_gates, runs::run_mcp_import,
          {"korvane mcp-import --in agent_trace.json --out runs/trace.json",
           "korvane mcp-import --in log.json --out runs/log.json --question-pointer /request/question --answer-pointer /response/answer"}),
      row<Fix>("fix", "Suggest first retrieval fix to try from simulation signals", Shown, no_gates, diagnostics::run_fix,
          {"korvane fix docs --queries queries.yaml",
           "korvane fix docs --queries queries.yaml --json"}),
      row<AnswerAudit>("answer-audit", "Experimental: audit an LLM answer against deterministic CSV truth", Hidden, no_gates, answer_audit::run_answer_audit,
          {"korvane answer-audit --data sales.csv --auto --metric net_revenue --answer \"$(cat answer.txt)\"",
           "korvane answer-audit --data sales.csv --auto --metric net_revenue --period-granularity week --answer \"Revenue fell 4%\" --json"}),
      with_html_report(row<Chunks>("chunks", "Chunk size and coherence diagnostics", Hidden, no_gates, diagnostics::run_chunks,
          {"korvane chunks docs",
           "korvane --config quilmot.toml chunks docs --json"})),
      with_html_report(row<Coverage>("coverage", "Topic coverage/imbalance detection", Hidden, no_gates, diagnostics::run_coverage,
          {"korvane coverage docs",
           "korvane coverage docs --queries queries.yaml --json"})),
      row<CompareQuery>("compare-query", "Compare near-match docs/chunks for a query", Hidden, no_gates, retrieval::run_compare_query,
          {"korvane compare-query docs --query \"refund policy\""}),
      row<Optimize>("optimize", "Search chunking configs and suggest best retrieval metrics", Hidden, no_gates, diagnostics::run_optimize,
          {"korvane optimize docs --queries queries.yaml",
           "korvane optimize docs --queries queries.yaml --chunk-sizes 200,400 --chunk-overlaps 20,40 --write-config best.toml"}),
      row<CompareRuns>("compare-runs", "Compare two simulation JSON reports (before/after)", Hidden, no_gates, compare_runs::run_compare_runs,
          {"korvane compare-runs before.json after.json",
           "korvane compare-runs before.json after.json --format table --fail-if-regressed"},
          {"compare", "compare-sim"}),
      with_junit(row<SelfTest>("self-test", "Run built-in smoke checks on a corpus and query set", Hidden, no_gates, diagnostics::run_self_test,
          {"korvane self-test",
           "korvane self-test --docs docs --queries queries.txt --junit-out self-test.xml"})),
  };
  // clang-format on
  return table;
}

const CommandRow& command_row(const cli::Commands& command) {
  const auto table = command_table();
  // Dereferenced without a test for the end, which relies on every alternative of cli::Commands
  // having a row. Aliases need no care: a row is matched by its record, not by the name typed.
  return *std::find_if(table.begin(), table.end(),
                       [&](const CommandRow& row) { return row.syntax.record == command.index(); });
}

std::string_view command_name(const cli::Commands& command) {
  return command_row(command).syntax.name;
}

std::vector<cli::CommandSyntax> command_syntax() {
  std::vector<cli::CommandSyntax> syntax;
  for (const CommandRow& row : command_table()) syntax.push_back(row.syntax);
  return syntax;
}

}  // namespace korvane::driver
