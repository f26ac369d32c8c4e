/*
 * Simulates a query set and presents the one fix to try first. The corpus feeds both the
 * simulation and the chunk statistics; these become signals, the signals become advice, and both
 * go to the JSON and the text along with a command for checking the effect of the change. Nothing
 * in the configuration or the documents is changed here.
 */
#include "diagnostics/fix_command.hpp"

#include <fmt/format.h>

#include <string>

#include "chunker/build_corpus.hpp"
#include "diagnostics/chunk_diagnostics.hpp"
#include "diagnostics/fix_advice.hpp"
#include "embeddings/embedder.hpp"
#include "retrieval/simulation.hpp"

namespace korvane::diagnostics {
namespace {

std::string text_report(const FixAdvice& advice, const std::string& rerun,
                        const FixSignals& signals) {
  std::string out = "Retrieval Fix Advisor\n" + std::string(21, '=') + "\n\n";
  out += fmt::format("Issue: {}\n\nLikely causes:\n", advice.issue);
  for (const std::string& cause : advice.likely_causes) out += "- " + cause + "\n";
  out += fmt::format("\nTry first: {}\nThen rerun: {}\n\n", advice.first_fix, rerun);
  out += fmt::format(
      "Signals: avg_top1 {:.3f} | weak {} | no-match {} | expectation fails {} | dominant {:.0f}% "
      "{}\n",
      signals.summary.avg_top1_similarity, signals.summary.low_similarity_queries,
      signals.summary.no_match_queries, signals.expectation_failures,
      signals.dominant_rate * 100.0F, signals.dominant_doc.value_or("<none>"));
  return out;
}

// Carries the same advice and signals as the text, nested under "fix" beside the "meta" header.
// Here dominant_rate stays an unscaled fraction, 0.6 rather than 60.
core::JsonValue json_report(const FixAdvice& advice, const std::string& rerun,
                            const FixSignals& signals) {
  core::JsonObject fix;
  fix.add("issue", advice.issue)
      .add("likely_causes", core::to_json_array(advice.likely_causes))
      .add("first_fix", advice.first_fix)
      .add("rerun", rerun)
      .add("avg_top1_similarity", signals.summary.avg_top1_similarity)
      .add("low_similarity_queries", signals.summary.low_similarity_queries)
      .add("no_match_queries", signals.summary.no_match_queries)
      .add("expectation_failures", signals.expectation_failures)
      .add("dominant_doc", signals.dominant_doc)
      .add("dominant_rate", signals.dominant_rate);
  core::JsonObject object;
  object.add("meta", report::meta_header("fix")).add("fix", std::move(fix));
  return object;
}

}  // namespace

void run_fix(const cli::Fix& args, const config::Config& config,
             const report::OutputOptions& outputs) {
  const chunker::Corpus corpus = chunker::build_corpus(args.path, config);
  const auto embedder = embeddings::build_embedder(config);
  const retrieval::Simulation simulation =
      retrieval::run_simulation(corpus, *embedder, args.queries, config);
  // Only the statistics of the chunk diagnostics are used; their findings are dropped. They must
  // come from the corpus that was simulated, or the advice would mix two chunkings.
  const FixSignals signals = fix_signals(simulation, diagnose_chunks(corpus, config).stats);
  const FixAdvice advice = advise_fix(signals, config);
  // The paths exactly as they were typed.
  const std::string rerun =
      fmt::format("korvane simulate {} --queries {}", args.path.string(), args.queries.string());

  // JSON and text are built from the same advice, signals and rerun string, so the two cannot
  // disagree.
  const core::JsonValue json = json_report(advice, rerun, signals);
  report::write_report_json(outputs, "fix.json", json);
  report::print_report(outputs, json, text_report(advice, rerun, signals));
}

}  // namespace korvane::diagnostics
