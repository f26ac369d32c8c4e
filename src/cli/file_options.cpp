/*
 * Describes to CLI11 the command lines of subcommands whose inputs are files of their own: run
 * artifacts, JSON payloads, CSV data and simulation results. Each declare_options overload ties
 * options to the fields of one record, which the caller must keep alive and unmoved until parsing
 * ends. Missing required options and malformed values become parse errors, but nothing here opens
 * the files or judges their contents.
 */
#include "cli/command_options.hpp"
#include "cli/options.hpp"

namespace korvane::cli {

namespace {

const std::string k_model_help = "Optional model name for context metadata";
const std::string k_top_k_help = "Optional top_k for context metadata";

}  // namespace

void declare_options(CLI::App& app, Diff& args) {
  add_path(app, "--baseline", args.baseline, "BASELINE", "Baseline run artifact JSON")->required();
  add_path(app, "--current", args.current, "CURRENT", "Current run artifact JSON")->required();
  // The pairs map the accepted words to enum values, so the field receives a DiffFormat and not
  // text. It starts as DiffFormat::Text, which stands when --format is absent.
  add_choice(app, "--format", args.format, "FORMAT",
             {{"text", DiffFormat::Text}, {"json", DiffFormat::Json}},
             "Output format: text or json");
}

void declare_options(CLI::App& app, SaveRun& args) {
  add_path(app, "--out", args.out, "OUT",
           "Output run artifact path (e.g. artifacts/runs/2026-04-13T10-20-00_run.json)")
      ->required();
  add_text(app, "--question", args.question, "QUESTION", "Question text")->required();
  add_text(app, "--answer", args.answer, "ANSWER", "Final answer text")->required();
  add_path(app, "--retrieved-docs", args.retrieved_docs, "RETRIEVED_DOCS",
           "JSON file containing retrieved docs array (or object with retrieved_docs field)");
  add_text(app, "--model", args.model, "MODEL", k_model_help);
  // The field is an optional count, so leaving --top-k out stays distinct from giving 0.
  add_count(app, "--top-k", args.top_k, "TOP_K", k_top_k_help);
}

void declare_options(CLI::App& app, McpImport& args) {
  add_path(app, "--in", args.input, "INPUT", "Input JSON file (agent trace/log payload)")
      ->required();
  add_path(app, "--out", args.out, "OUT", "Output run artifact path")->required();
  // The three pointers are kept as text: add_text checks that they are valid UTF-8, not that they
  // are well-formed JSON pointers, and each field stays empty when its option is not given.
  add_text(app, "--question-pointer", args.question_pointer, "QUESTION_POINTER",
           "Optional JSON pointer to question (e.g. /request/question)");
  add_text(app, "--answer-pointer", args.answer_pointer, "ANSWER_POINTER",
           "Optional JSON pointer to answer (e.g. /response/answer)");
  add_text(app, "--docs-pointer", args.docs_pointer, "DOCS_POINTER",
           "Optional JSON pointer to retrieved docs array (e.g. /retrieval/docs)");
  add_text(app, "--model", args.model, "MODEL", k_model_help);
  add_count(app, "--top-k", args.top_k, "TOP_K", k_top_k_help);
}

void declare_options(CLI::App& app, AnswerAudit& args) {
  add_path(app, "--data", args.data, "DATA", "CSV data file")->required();
  add_flag(app, "--auto", args.auto_infer, "Infer missing schema fields from CSV headers/data");
  add_choice(app, "--period-granularity", args.period_granularity, "PERIOD_GRANULARITY",
             {{"raw", PeriodGranularity::Raw},
              {"month", PeriodGranularity::Month},
              {"week", PeriodGranularity::Week}},
             "Bucket period values before comparison: raw | month | week");
  // One argument holds the whole list: --group-by region,product gives {region, product}, and the
  // word after it is not taken as a third column.
  add_text_list(app, "--group-by", args.group_by, "GROUP_BY", "Comma-separated grouping columns");
  add_text(app, "--metric", args.metric, "METRIC", "Numeric metric column");
  add_text(app, "--period-col", args.period_col, "PERIOD_COL", "Period column");
  add_text(app, "--baseline", args.baseline, "BASELINE", "Baseline period value");
  add_text(app, "--current", args.current, "CURRENT", "Current period value");
  add_text(app, "--question", args.question, "QUESTION",
           "Optional question text for report context");
  add_text(app, "--answer", args.answer, "ANSWER", "LLM answer text to audit")->required();
  // add_f64 sets no default text itself, so it is supplied here. The string feeds the help; the
  // number used comes from the 0.1 initializer in AnswerAudit, so the two have to be changed
  // together.
  add_f64(app, "--weak-contribution-threshold", args.weak_contribution_threshold,
          "WEAK_CONTRIBUTION_THRESHOLD", "Weak contribution threshold ratio (0.10 = 10%)")
      ->default_str("0.1");
  add_flag(app, "--json", args.json, "Output JSON instead of human report");
}

void declare_options(CLI::App& app, CompareRuns& args) {
  // CLI11 fills positionals in the order they are declared, so the arguments a.json b.json put
  // a.json in baseline and b.json in improved. Swapping these two declarations would reverse the
  // direction of the comparison without any parse error.
  add_path(app, "baseline", args.baseline, "BASELINE", "Baseline simulation JSON")->required();
  add_path(app, "improved", args.improved, "IMPROVED", "Improved simulation JSON")->required();
  add_choice(app, "--format", args.format, "FORMAT",
             {{"summary", CompareFormat::Summary}, {"table", CompareFormat::Table}},
             "Output format: summary or table");
  add_flag(app, "--fail-if-weak-increases", args.fail_if_weak_increases,
           "Exit non-zero if weak match count increases");
  add_flag(app, "--fail-if-no-match-increases", args.fail_if_no_match_increases,
           "Exit non-zero if no-match count increases");
  add_flag(app, "--fail-if-similarity-drops", args.fail_if_similarity_drops,
           "Exit non-zero if average top-1 similarity decreases");
  add_flag(app, "--fail-if-regressed", args.fail_if_regressed,
           "Exit non-zero if overall compare verdict is REGRESSED");
  // Stays empty when not given, which keeps an absent limit distinct from a limit of 0. The other
  // fail-if options are plain flags and need no such state.
  add_f32(app, "--fail-if-top1-dominant-rate-exceeds", args.fail_if_top1_dominant_rate_exceeds,
          "FAIL_IF_TOP1_DOMINANT_RATE_EXCEEDS",
          "Exit non-zero if after-run top-1 dominant doc rate exceeds threshold (0-1)");
  add_flag(app, "--fail-if-top1-dominant-rate-increases", args.fail_if_top1_dominant_rate_increases,
           "Exit non-zero if after-run top-1 dominant doc rate increases vs baseline");
  add_flag(app, "--fail-if-query-count-mismatch", args.fail_if_query_count_mismatch,
           "Exit non-zero if baseline/improved query counts differ");
  add_flag(app, "--json", args.json, "Output JSON diff instead of human table");
}

}  // namespace korvane::cli
