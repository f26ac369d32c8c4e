/*
 * Runs the simulate command from documents to gates and renders its result as text, JSON, an HTML
 * page and JUnit. run_simulate builds the corpus, runs the simulation once and hands the same
 * Simulation to each renderer, so the reports agree on counts and ranks. format_text_report,
 * json_report and simulation_page only read it and format what they find. The findings are derived
 * before any output is written, and the gates run after all of it because they can throw.
 */
#include "retrieval/simulate_command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chunker/build_corpus.hpp"
#include "core/text.hpp"
#include "embeddings/embedder.hpp"
#include "retrieval/retrieval_findings.hpp"
#include "retrieval/simulation.hpp"
#include "retrieval/simulation_junit.hpp"
#include "retrieval/simulation_page.hpp"

namespace korvane::retrieval {

namespace {

// Caps the ids shown per line of the weak/no-match section of the text report.
constexpr std::size_t k_listed_ids = 3;

// Returns the leading ids in their given order. The min keeps the end iterator inside the vector,
// so two ids give both and an empty list gives an empty one.
std::vector<std::string> first_ids(const std::vector<std::string>& ids) {
  return {ids.begin(),
          ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), k_listed_ids))};
}

// Builds the console report in a fixed order: totals, expectations, weak and no-match queries,
// findings. The two middle sections vanish, heading included, when they have nothing to show.
std::string format_text_report(const chunker::Corpus& corpus, const Simulation& simulation,
                               const std::vector<report::Finding>& findings,
                               const config::Config& config) {
  const SimSummary& summary = simulation.summary;
  // The rule of 24 signs matches the 24 characters of the title, so change both together.
  std::string out = "RAG Retrieval Simulation\n" + std::string(24, '=') + "\n\n";
  out += fmt::format("Queries: {}\nDocuments: {}\nChunks: {}\n", simulation.retrievals.size(),
                     corpus.documents.size(), corpus.chunks.size());
  out += "Config: " + describe_run_config(config) + "\n";
  out += fmt::format("PASS: {}  FAIL: {}\n\n", simulation.passes, simulation.fails);

  if (!simulation.expectations.empty()) {
    out += "Expectations (top-3 preview):\n";
    // Column starts follow the padding widths below plus one space each: 12 + 1 puts "stat" at
    // offset 13, and 6 + 1 more puts "best_rank" at 20.
    out += "query        stat   best_rank  expected             top3\n";
    for (const auto& row : simulation.expectations) {
      // Columns are padded by characters; the two lists are never padded.
      const std::string best = row.best_rank ? std::to_string(*row.best_rank) : "-";
      out +=
          fmt::format("{} {} {} {} {}\n", core::pad_right(row.query_id, 12),
                      core::pad_right(expectation_label(row.status), 6), core::pad_right(best, 10),
                      core::list_notation(row.expected), core::list_notation(row.top_docs));
    }
    out += "\n";
  }

  // A query can appear on both lines, since the weak and no-match tests are independent. The ids
  // are cut to three without a marker, so the lists are samples, not totals.
  if (summary.low_similarity_queries > 0 || summary.no_match_queries > 0) {
    out += "Weak/no-match queries:\n";
    if (summary.low_similarity_queries > 0) {
      out += fmt::format("  weak ({:.2f}): {}\n", config.low_sim_threshold,
                         core::list_notation(first_ids(summary.low_similarity_query_ids)));
    }
    if (summary.no_match_queries > 0) {
      out += fmt::format("  no-match ({:.2f}): {}\n", config.no_match_threshold,
                         core::list_notation(first_ids(summary.no_match_query_ids)));
    }
    out += "\n";
  }

  out += report::format_findings(findings);
  return out;
}

// Takes the findings by value because the report keeps them; the caller's list is still needed for
// the text output.
report::CommonReport json_report(const chunker::Corpus& corpus, const Simulation& simulation,
                                 std::vector<report::Finding> findings,
                                 const config::Config& config) {
  report::CommonReport report;
  report.command = "simulate";
  report.documents = corpus.documents.size();
  report.chunks = corpus.chunks.size();
  report.passes = simulation.passes;
  report.fails = simulation.fails;
  report.findings = std::move(findings);
  report.retrievals = to_json(simulation.retrievals);
  report.expectations = to_json(simulation.expectations);
  report.sim_summary = to_json(simulation.summary);
  report.config = to_json(make_report_config(config));
  return report;
}

// Uses the same simulation as the other outputs but receives the full findings list, not the
// filtered one.
std::string simulation_page(const cli::Simulate& args, const chunker::Corpus& corpus,
                            const Simulation& simulation, std::vector<report::Finding> findings,
                            const config::Config& config) {
  report::AuditPage page;
  page.command = "simulate";
  page.heading = "RAG Retrieval Simulation";
  page.summary = {{"Documents path", args.path.string()},
                  {"Queries file", args.queries.string()},
                  {"Config", describe_run_config(config)},
                  {"Documents", std::to_string(corpus.documents.size())},
                  {"Chunks", std::to_string(corpus.chunks.size())}};
  add_simulation_to_page(page, simulation, config);
  page.findings = std::move(findings);
  return report::render_audit_page(page);
}

}  // namespace

void run_simulate(const cli::Simulate& args, const config::Config& config,
                  const report::OutputOptions& outputs, const FailOnThresholds& thresholds) {
  chunker::Corpus corpus = chunker::build_corpus(args.path, config);
  // Past chunking nothing here reads the documents' bodies (titles and metadata stay), and
  // on a large corpus they are as big as the chunks themselves.
  for (loader::Document& document : corpus.documents) std::string().swap(document.text);
  const auto embedder = embeddings::build_embedder(config);
  // args.queries is handed over as a present path, so the query set is read from that file and not
  // derived from the corpus.
  const Simulation simulation = run_simulation(corpus, *embedder, args.queries, config);
  const std::vector<report::Finding> all_findings =
      simulation_findings(corpus, simulation, config, report::finding_detail(outputs));
  // Two lists are kept on purpose: JSON and text show the reported findings, while the HTML page
  // below shows all_findings.
  const std::vector<report::Finding> findings = report::reported_findings(outputs, all_findings);

  // The retrievals as JSON are many times the size of the corpus with a large query set.
  const core::JsonValue json =
      report::wants_json(outputs)
          ? report::to_json(json_report(corpus, simulation, findings, config))
          : core::JsonValue();
  // When no output wants JSON, json is a default-constructed value, so nothing may read simulation
  // content out of it here or in print_report.
  report::write_report_json(outputs, "simulation.json", json);
  if (outputs.html_report) {
    report::write_html_report(outputs,
                              simulation_page(args, corpus, simulation, all_findings, config));
  }
  report::write_report_junit(outputs,
                             simulation_junit("simulate", args.queries, simulation, config));
  report::print_report(outputs, json, format_text_report(corpus, simulation, findings, config));
  // Gates last, so that a tripped gate still leaves the complete report behind.
  check_fail_on_gates(thresholds, simulation, config);
}

}  // namespace korvane::retrieval
