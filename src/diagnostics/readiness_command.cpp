/*
 * Combines the corpus checks and, when a query file is given, a retrieval simulation into one
 * readiness report. Findings accumulate in a single list: metadata first, then chunks, then
 * retrieval. That list goes in full to the HTML page, while the JSON and the text show the
 * reported selection. The optional simulation decides which later steps run, from its part of the
 * page to the closing gates.
 */
#include "diagnostics/readiness_command.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "chunker/build_corpus.hpp"
#include "core/error.hpp"
#include "core/numbers.hpp"
#include "diagnostics/chunk_diagnostics.hpp"
#include "diagnostics/chunk_page.hpp"
#include "diagnostics/corpus_findings.hpp"
#include "diagnostics/query_coverage.hpp"
#include "embeddings/embedder.hpp"
#include "report/junit.hpp"
#include "retrieval/simulation.hpp"
#include "retrieval/simulation_junit.hpp"
#include "retrieval/simulation_page.hpp"

namespace korvane::diagnostics {
namespace {

// Expects the findings already selected for reporting and prints them as given. The token figures
// come from the same statistics as the JSON.
std::string text_report(const chunker::Corpus& corpus, const ChunkStats& stats,
                        const std::vector<report::Finding>& findings,
                        const config::Config& config) {
  std::string out = "RAG Retrieval Readiness Report\n" + std::string(30, '=') + "\n\n";
  out +=
      fmt::format("Documents: {}\nChunks: {}\n\n", corpus.documents.size(), corpus.chunks.size());
  out += "Chunk config: " + retrieval::describe_run_config(config) + "\n";
  out += fmt::format("Chunk size avg {} | min {} | max {} | p50 {} | p95 {}\n",
                     core::format_fixed(stats.avg_tokens, 1), stats.min_tokens, stats.max_tokens,
                     stats.p50_tokens, stats.p95_tokens);
  out += report::format_findings(findings);
  return out;
}

// Takes the findings by value so that it can move them into the page; the caller's list is left
// intact. The query file and simulation parts are added only when present.
std::string readiness_page(const cli::Readiness& args, const chunker::Corpus& corpus,
                           const ChunkStats& stats, std::vector<report::Finding> findings,
                           const std::optional<retrieval::Simulation>& simulation,
                           const config::Config& config) {
  report::AuditPage page;
  page.command = "readiness";
  page.heading = "RAG Retrieval Readiness Report";
  page.summary.push_back({"Documents path", args.path.string()});
  if (args.queries) page.summary.push_back({"Queries file", args.queries->string()});
  page.summary.push_back({"Config", retrieval::describe_run_config(config)});
  add_chunks_to_page(page, corpus, stats, config);
  if (simulation) retrieval::add_simulation_to_page(page, *simulation, config);
  page.findings = std::move(findings);
  return report::render_audit_page(page);
}

}  // namespace

void run_readiness(const cli::Readiness& args, const config::Config& config,
                   const report::OutputOptions& outputs,
                   const retrieval::FailOnThresholds& thresholds) {
  // The gates judge simulation results, so without queries they would have nothing to test.
  // Failing here, before the corpus is built, stops the run instead of letting the flags be
  // silently ignored.
  if (!args.queries && thresholds.any()) {
    throw core::Error("--fail-on-* flags for readiness require --queries");
  }
  const chunker::Corpus corpus = chunker::build_corpus(args.path, config);
  const report::Detail detail = report::finding_detail(outputs);
  ChunkDiagnostics chunks = diagnose_chunks(corpus, config, detail);
  std::vector<report::Finding> findings = required_metadata_findings(corpus, config, detail);
  // The chunk findings are moved out here, so from now on only chunks.stats may be used.
  for (auto& finding : chunks.findings) findings.push_back(std::move(finding));

  report::CommonReport report;
  // Declared outside the block because the page, the JUnit suite and the gates need it later,
  // whereas the embedder is only needed while simulating.
  std::optional<retrieval::Simulation> simulation;
  if (args.queries) {
    const auto embedder = embeddings::build_embedder(config);
    simulation = retrieval::run_simulation(corpus, *embedder, args.queries, config);
    for (auto& finding : retrieval::simulation_findings(corpus, *simulation, config, detail)) {
      findings.push_back(std::move(finding));
    }
    report.coverage = to_json(count_query_coverage(simulation->retrievals, config));
    report.sim_summary = to_json(simulation->summary);
  }
  report.command = "readiness";
  report.documents = corpus.documents.size();
  report.chunks = corpus.chunks.size();
  // Must follow the last addition to findings, or the JSON and the text would miss the retrieval
  // ones.
  report.findings = report::reported_findings(outputs, findings);
  report.chunk_stats = to_json(chunks.stats);
  report.config = to_json(retrieval::make_report_config(config));
  const core::JsonValue json = report::to_json(report);

  report::write_report_json(outputs, "readiness.json", json);
  if (outputs.html_report) {
    // Passes the full list, not report.findings.
    report::write_html_report(
        outputs, readiness_page(args, corpus, chunks.stats, findings, simulation, config));
  }
  // Without a simulation the suite is still handed over, but with no test cases.
  report::write_report_junit(
      outputs, simulation
                   ? retrieval::simulation_junit("readiness", args.queries, *simulation, config)
                   : report::JunitSuite{"korvane readiness", {}});
  report::print_report(outputs, json, text_report(corpus, chunks.stats, report.findings, config));
  // Gates last, so that a tripped gate still leaves the complete report behind.
  if (simulation) retrieval::check_fail_on_gates(thresholds, *simulation, config);
}

}  // namespace korvane::diagnostics
