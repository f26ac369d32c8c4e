/*
 * Reports coverage in one of two modes, chosen by whether a query file was given. With queries it
 * simulates them and counts good, weak and unanswered ones; without, it looks for topics that
 * dominate or barely appear. Both branches fill the same report, page and text, which are then
 * written and printed by shared code at the end.
 */
#include "diagnostics/coverage_command.hpp"

#include <fmt/format.h>

#include <string>

#include "chunker/build_corpus.hpp"
#include "diagnostics/corpus_findings.hpp"
#include "diagnostics/query_coverage.hpp"
#include "embeddings/embedder.hpp"
#include "retrieval/simulation.hpp"
#include "retrieval/simulation_page.hpp"

namespace korvane::diagnostics {
namespace {

// Text for the query mode. That mode computes no findings, so the findings section is formatted
// from an empty list.
std::string query_text_report(const QueryCoverage& coverage, const config::Config& config) {
  std::string out = "Retrieval Coverage\n" + std::string(18, '=') + "\n\n";
  out += fmt::format("Queries: {}\nGood: {}  Weak: {}  None: {}\n", coverage.queries, coverage.good,
                     coverage.weak, coverage.none);
  out += "Config: " + retrieval::describe_run_config(config) + "\n";
  out += report::format_findings({});
  return out;
}

}  // namespace

void run_coverage(const cli::Coverage& args, const config::Config& config,
                  const report::OutputOptions& outputs) {
  const chunker::Corpus corpus = chunker::build_corpus(args.path, config);
  report::CommonReport report;
  report.command = "coverage";
  report.documents = corpus.documents.size();
  report.chunks = corpus.chunks.size();
  report.config = to_json(retrieval::make_report_config(config));
  std::string text;
  report::AuditPage page;
  page.command = "coverage";
  page.summary.push_back({"Documents path", args.path.string()});
  // The embedder is built only in this branch, so topic coverage runs without one.
  if (args.queries) {
    const auto embedder = embeddings::build_embedder(config);
    const retrieval::Simulation simulation =
        retrieval::run_simulation(corpus, *embedder, args.queries, config);
    const QueryCoverage coverage = count_query_coverage(simulation.retrievals, config);
    report.passes = coverage.good;
    // Weak answers count as failures along with missing ones, so passes and fails add up to the
    // query count: 6 good, 3 weak and 1 none give 6 passes and 4 fails.
    report.fails = coverage.weak + coverage.none;
    report.coverage = to_json(coverage);
    text = query_text_report(coverage, config);
    page.heading = "Retrieval Coverage";
    page.summary.push_back({"Queries file", args.queries->string()});
    page.summary.push_back({"Config", retrieval::describe_run_config(config)});
    // The simulation is local to this branch, so its part of the page has to be added here, before
    // rendering.
    if (outputs.html_report) retrieval::add_simulation_to_page(page, simulation, config);
  } else {
    page.heading = "Topic Coverage";
    // The page keeps the full list, while the JSON and the text use the list that
    // reported_findings returns.
    page.findings = topic_findings(corpus, report::finding_detail(outputs));
    report.findings = report::reported_findings(outputs, page.findings);
    text = "Topic Coverage\n" + std::string(14, '=') + "\n\n" +
           report::format_findings(report.findings);
  }
  const core::JsonValue json = report::to_json(report);
  report::write_report_json(outputs, "coverage.json", json);
  if (outputs.html_report) report::write_html_report(outputs, report::render_audit_page(page));
  report::print_report(outputs, json, text);
}

}  // namespace korvane::diagnostics
