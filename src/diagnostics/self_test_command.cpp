/*
 * Runs a small end-to-end check: documents load, chunks come out, queries load and their
 * expectations hold. The pipeline runs once, its counts become a list of named checks, and the
 * text, JSON and JUnit outputs are all built from that list. The overall verdict is the
 * conjunction of the checks, and a failing one turns into an error only after the outputs are
 * done.
 */
#include "diagnostics/self_test_command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chunker/build_corpus.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "embeddings/embedder.hpp"
#include "report/junit.hpp"
#include "retrieval/simulation.hpp"

namespace korvane::diagnostics {
namespace {

// One line of the self-test. The list in run_self_test fills it by position, so the order of the
// fields matters.
struct Check {
  std::string name;
  std::string detail;
  bool pass = false;
};

// The caller supplies ok rather than having it recomputed here, so the JSON verdict matches the
// one that decides the exit.
core::JsonValue json_report(std::uint64_t documents, std::uint64_t chunks, std::uint64_t queries,
                            const std::vector<Check>& checks, bool ok) {
  core::JsonArray items;
  for (const Check& check : checks) {
    core::JsonObject item;
    item.add("name", check.name).add("pass", check.pass).add("detail", check.detail);
    items.emplace_back(std::move(item));
  }
  core::JsonObject object;
  object.add("meta", report::meta_header("self-test"))
      .add("ok", ok)
      .add("documents", documents)
      .add("chunks", chunks)
      .add("queries", queries)
      .add("checks", std::move(items));
  return object;
}

// Makes one test case per check, grouped under a class name containing the query path. A failed
// check gets a single failure with its detail as both message and body; a passed one keeps an
// empty failure list.
report::JunitSuite junit_report(const std::filesystem::path& queries,
                                const std::vector<Check>& checks) {
  report::JunitSuite suite{"korvane self-test", {}};
  const std::string classname = "self-test:" + queries.string();
  for (const Check& check : checks) {
    report::JunitCase testcase{check.name, classname, {}};
    if (!check.pass) testcase.failures.push_back({"check", check.detail, check.detail});
    suite.cases.push_back(std::move(testcase));
  }
  return suite;
}

}  // namespace

void run_self_test(const cli::SelfTest& args, const config::Config& config,
                   const report::OutputOptions& outputs) {
  const chunker::Corpus corpus = chunker::build_corpus(args.docs, config);
  const auto embedder = embeddings::build_embedder(config);
  const retrieval::Simulation simulation =
      retrieval::run_simulation(corpus, *embedder, args.queries, config);
  const std::uint64_t documents = corpus.documents.size();
  const std::uint64_t chunks = corpus.chunks.size();
  const std::uint64_t queries = simulation.specs.size();
  // The failed expectation rows: no expected document ranked within top_k, or no retrieval.
  const std::uint64_t failed = simulation.fails;
  // With no queries, expectations passes because nothing failed; it is queries_loaded that then
  // fails the run.
  const std::vector<Check> checks = {
      {"documents_loaded", fmt::format("documents={}", documents), documents > 0},
      {"chunks_produced", fmt::format("chunks={}", chunks), chunks > 0},
      {"queries_loaded", fmt::format("queries={}", queries), queries > 0},
      {"expectations", fmt::format("failed_expectations={}", failed), failed == 0},
  };
  const bool ok = std::all_of(checks.begin(), checks.end(), [](const Check& c) { return c.pass; });

  std::string text = fmt::format("Self-test\n=========\nDocuments: {} | Chunks: {} | Queries: {}\n",
                                 documents, chunks, queries);
  for (const Check& check : checks) {
    text += fmt::format("- {}: {} ({})\n", check.pass ? "PASS" : "FAIL", check.name, check.detail);
  }
  const core::JsonValue json = json_report(documents, chunks, queries, checks, ok);
  report::write_report_json(outputs, "self_test.json", json);
  report::write_report_junit(outputs, junit_report(args.queries, checks));
  report::print_report(outputs, json, text);
  // Thrown last, so a failing self-test still leaves its reports and printed text behind. The
  // error carries the gate exit code.
  if (!ok) throw core::ExitCodedError(core::k_exit_gate, "Fail: self-test checks failed");
}

}  // namespace korvane::diagnostics
