/*
 * Binds the options of subcommands that work on a documents directory to a record supplied by the
 * caller. The record's type picks the declare_options overload, and each field's type picks the
 * helper overload, such as plain or optional path. Nothing is parsed here: the helpers keep
 * references to the fields and CLI11 writes through them later, so the record must stay alive and
 * in place until parsing ends.
 */
#include "cli/command_options.hpp"
#include "cli/options.hpp"

namespace korvane::cli {

namespace {

const std::string k_docs_help = "Path to documents directory";
const std::string k_query_file_help = "Query file (yaml/plain/structured text)";
const std::string k_json_help = "Output JSON instead of human report";
const std::string k_query_help = "Query text";

}  // namespace

void declare_options(CLI::App& app, Readiness& args) {
  // add_dir marks the value as a directory for shell completion. It does not look at the disk, and
  // a positional also skips the empty-text check, so both cases are left to the code that uses the
  // path.
  add_dir(app, "path", args.path, "PATH", k_docs_help)->required();
  add_path(app, "--queries", args.queries, "QUERIES",
           "Optional queries file (yaml or plain text) to include retrieval coverage/dominance");
  add_flag(app, "--json", args.json, k_json_help);
}

void declare_options(CLI::App& app, Simulate& args) {
  add_dir(app, "path", args.path, "PATH", k_docs_help)->required();
  add_path(app, "--queries", args.queries, "QUERIES", "Queries file (yaml/plain/structured text)")
      ->required();
  add_flag(app, "--json", args.json, k_json_help);
}

void declare_options(CLI::App& app, Explain& args) {
  add_dir(app, "path", args.path, "PATH", k_docs_help)->required();
  add_text(app, "--query", args.query, "QUERY", k_query_help)->required();
}

void declare_options(CLI::App& app, Fix& args) {
  add_dir(app, "path", args.path, "PATH", k_docs_help)->required();
  add_path(app, "--queries", args.queries, "QUERIES", k_query_file_help)->required();
  add_flag(app, "--json", args.json, k_json_help);
}

void declare_options(CLI::App& app, Chunks& args) {
  add_dir(app, "path", args.path, "PATH", k_docs_help)->required();
  add_flag(app, "--json", args.json, k_json_help);
}

void declare_options(CLI::App& app, Coverage& args) {
  add_dir(app, "path", args.path, "PATH", k_docs_help)->required();
  add_path(app, "--queries", args.queries, "QUERIES",
           "Optional queries file for coverage evaluation");
  add_flag(app, "--json", args.json, k_json_help);
}

void declare_options(CLI::App& app, CompareQuery& args) {
  add_dir(app, "path", args.path, "PATH", k_docs_help)->required();
  add_text(app, "--query", args.query, "QUERY", k_query_help)->required();
}

void declare_options(CLI::App& app, Optimize& args) {
  add_dir(app, "path", args.path, "PATH", k_docs_help)->required();
  add_path(app, "--queries", args.queries, "QUERIES", k_query_file_help)->required();
  // add_count_list reads the current list to show it as the default in help, 200,300,400,600 for a
  // fresh record, so args must still hold its initial values here.
  add_count_list(app, "--chunk-sizes", args.chunk_sizes, "CHUNK_SIZES",
                 "Comma-separated chunk sizes to test");
  add_count_list(app, "--chunk-overlaps", args.chunk_overlaps, "CHUNK_OVERLAPS",
                 "Comma-separated chunk overlaps to test");
  add_count(app, "--top-n", args.top_n, "TOP_N", "Show top N candidates in human output");
  add_path(app, "--write-config", args.write_config, "WRITE_CONFIG",
           "Optional path to write best config snippet (.toml)");
  add_flag(app, "--json", args.json, k_json_help);
}

void declare_options(CLI::App& app, SelfTest& args) {
  // As a named option this does get the empty-text check, unlike the positional path above:
  // --docs= is refused instead of replacing examples/docs with an empty path.
  add_dir(app, "--docs", args.docs, "DOCS", k_docs_help)->default_str(args.docs.string());
  add_path(app, "--queries", args.queries, "QUERIES", "Path to structured query file")
      ->default_str(args.queries.string());
  add_flag(app, "--json", args.json, "Output JSON report");
}

}  // namespace korvane::cli
