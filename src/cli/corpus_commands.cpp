/*
 * Sets up the subcommands that work on a documents directory. For each, add_command creates a
 * fresh record, adds the CLI11 subcommand and pushes a table entry whose take closure shares
 * ownership of that record; the setup function then binds options to the record's fields. CLI11
 * writes into those fields while parsing, so the table must live until parsing is over. take
 * copies the record as it stands when called, so calling it earlier would yield the defaults.
 */
#include "cli/commands.hpp"
#include "cli/options.hpp"

namespace korvane::cli {

namespace {

const std::string k_docs_help = "Path to documents directory";
const std::string k_query_file_help = "Query file (yaml/plain/structured text)";

}  // namespace

void add_readiness(CLI::App& parent, CommandTable& table) {
  // app and args name reference members of NewCommand, so the calls below fill the very record
  // that the table entry owns, not a copy. It sits on the heap, so growth of the table does not
  // move it.
  auto [app, args] = add_command<Readiness>(parent, table, "readiness",
                                            "Full retrieval readiness audit", Listing::Hidden);
  add_path(app, "path", args.path, "PATH", k_docs_help)->required();
  // The field is a std::optional<Path>, so it stays empty without --queries and readers of the
  // record can tell that none was given.
  add_path(app, "--queries", args.queries, "QUERIES",
           "Optional queries file (yaml or plain text) to include retrieval coverage/dominance");
  add_flag(app, "--json", args.json, "Output JSON instead of human report");
}

void add_simulate(CLI::App& parent, CommandTable& table) {
  auto [app, args] = add_command<Simulate>(parent, table, "simulate",
                                           "Simulate retrieval with a query set", Listing::Shown);
  add_path(app, "path", args.path, "PATH")->required();
  // Without required(), a missing --queries would leave an empty Path in the record, with nothing
  // to show that the option was absent.
  add_path(app, "--queries", args.queries, "QUERIES", "Queries file (yaml/plain/structured text)")
      ->required();
  add_flag(app, "--json", args.json);
}

void add_explain(CLI::App& parent, CommandTable& table) {
  auto [app, args] = add_command<Explain>(
      parent, table, "explain", "Explain why top docs ranked for one query", Listing::Shown);
  add_path(app, "path", args.path, "PATH")->required();
  add_text(app, "--query", args.query, "QUERY")->required();
}

void add_fix(CLI::App& parent, CommandTable& table) {
  auto [app, args] = add_command<Fix>(parent, table, "fix",
                                      "Suggest first retrieval fix to try from simulation signals",
                                      Listing::Shown);
  add_path(app, "path", args.path, "PATH", k_docs_help)->required();
  add_path(app, "--queries", args.queries, "QUERIES", k_query_file_help)->required();
  add_flag(app, "--json", args.json);
}

void add_chunks(CLI::App& parent, CommandTable& table) {
  auto [app, args] = add_command<Chunks>(parent, table, "chunks",
                                         "Chunk size and coherence diagnostics", Listing::Hidden);
  add_path(app, "path", args.path, "PATH")->required();
  add_flag(app, "--json", args.json);
}

void add_coverage(CLI::App& parent, CommandTable& table) {
  auto [app, args] = add_command<Coverage>(parent, table, "coverage",
                                           "Topic coverage/imbalance detection", Listing::Hidden);
  add_path(app, "path", args.path, "PATH")->required();
  add_path(app, "--queries", args.queries, "QUERIES",
           "Optional queries file for coverage evaluation");
  add_flag(app, "--json", args.json);
}

void add_compare_query(CLI::App& parent, CommandTable& table) {
  auto [app, args] =
      add_command<CompareQuery>(parent, table, "compare-query",
                                "Compare near-match docs/chunks for a query", Listing::Hidden);
  add_path(app, "path", args.path, "PATH")->required();
  add_text(app, "--query", args.query, "QUERY")->required();
}

void add_optimize(CLI::App& parent, CommandTable& table) {
  auto [app, args] = add_command<Optimize>(
      parent, table, "optimize", "Search chunking configs and suggest best retrieval metrics",
      Listing::Hidden);
  add_path(app, "path", args.path, "PATH", k_docs_help)->required();
  add_path(app, "--queries", args.queries, "QUERIES", k_query_file_help)->required();
  // The record's initial list serves as the default, and a given list replaces it whole:
  // --chunk-sizes 100,250 leaves {100, 250}, with nothing kept of 200, 300, 400 and 600.
  add_count_list(app, "--chunk-sizes", args.chunk_sizes, "CHUNK_SIZES",
                 "Comma-separated chunk sizes to test");
  add_count_list(app, "--chunk-overlaps", args.chunk_overlaps, "CHUNK_OVERLAPS",
                 "Comma-separated chunk overlaps to test");
  add_count(app, "--top-n", args.top_n, "TOP_N", "Show top N candidates in human output");
  add_path(app, "--write-config", args.write_config, "WRITE_CONFIG",
           "Optional path to write best config snippet (.toml)");
  add_flag(app, "--json", args.json);
}

void add_self_test(CLI::App& parent, CommandTable& table) {
  auto [app, args] =
      add_command<SelfTest>(parent, table, "self-test",
                            "Run built-in smoke checks on a corpus and query set", Listing::Hidden);
  // default_str changes what help displays; the directory used when --docs is absent comes from
  // the initializer in SelfTest, read here before parsing can alter it.
  add_path(app, "--docs", args.docs, "DOCS", k_docs_help)->default_str(args.docs.string());
  add_path(app, "--queries", args.queries, "QUERIES", "Path to structured query file")
      ->default_str(args.queries.string());
  add_flag(app, "--json", args.json, "Output JSON report");
}

}  // namespace korvane::cli
