/*
 * Turns a finished retrieval simulation into report findings, and into an error carrying an exit
 * code when a limit is exceeded. Findings come from two passes over the simulation: one reports
 * documents that rank first too often and queries that missed their expected documents, the other
 * looks into the corpus for reasons why a document dominates. Both take their rates from the
 * simulation's document counts and attach the affected queries only when the caller asks for ids.
 * The gate check is separate: it reads the simulation directly, not the findings, and reports by
 * throwing.
 */
#include "retrieval/retrieval_findings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "core/text.hpp"

namespace korvane::retrieval {

namespace {

using report::Finding;
using report::Severity;

// Rates are 32-bit values but written to `data` as 64-bit numbers.
core::JsonValue widened(float rate) { return core::JsonValue(static_cast<double>(rate)); }

// Totals over one document's chunks. A chunk counts as a duplicate when its exact text occurs more
// than once anywhere in the corpus, be it in the same document or another.
struct DocChunkStats {
  std::uint64_t chunks = 0;
  std::uint64_t tokens = 0;
  std::uint64_t duplicates = 0;
};

// Needs two passes, since a text is known to be repeated only after all chunks are counted. Every
// copy counts, the first included: a text found twice in A and once in B gives A two duplicates
// and B one. Documents without chunks get no entry, so callers must look up with find.
std::unordered_map<std::string, DocChunkStats> doc_chunk_stats(const chunker::Corpus& corpus) {
  std::unordered_map<std::string_view, std::uint64_t> text_counts;
  for (const auto& chunk : corpus.chunks) ++text_counts[chunk.text];
  std::unordered_map<std::string, DocChunkStats> stats;
  for (const auto& chunk : corpus.chunks) {
    auto& doc = stats[chunk.doc_id];
    ++doc.chunks;
    doc.tokens += chunk.token_count;
    if (text_counts[chunk.text] > 1) ++doc.duplicates;
  }
  return stats;
}

// Weighted by chunk, not by document, so a document with many chunks pulls the average towards its
// own size. The 0 for an empty corpus avoids dividing by zero.
float corpus_average_chunk_size(const chunker::Corpus& corpus) {
  if (corpus.chunks.empty()) return 0.0F;
  std::uint64_t tokens = 0;
  for (const auto& chunk : corpus.chunks) tokens += chunk.token_count;
  return static_cast<float>(tokens) / static_cast<float>(corpus.chunks.size());
}

// One missing key is enough. A document that is not in the corpus counts as lacking nothing, so it
// gets no metadata cause.
bool lacks_required_metadata(const chunker::Corpus& corpus, std::string_view doc,
                             const std::vector<std::string>& required) {
  if (required.empty()) return false;
  const auto it = std::find_if(corpus.documents.begin(), corpus.documents.end(),
                               [&](const loader::Document& d) { return d.id == doc; });
  if (it == corpus.documents.end()) return false;
  return std::any_of(required.begin(), required.end(),
                     [&](const std::string& key) { return !it->metadata.contains(key); });
}

// The queries whose first `depth` ranked chunks include one of `doc`'s (every ranked chunk
// when depth is 0), in query-set order.
report::Subjects queries_ranking(const Simulation& simulation, std::string_view doc,
                                 std::size_t depth) {
  report::Subjects subjects{"query_ids", {}, {}};
  for (const RetrievalResult& retrieval : simulation.retrievals) {
    // Clamped because a query may have ranked fewer chunks than `depth`, and the iterator must not
    // pass the end.
    const std::size_t end =
        depth == 0 ? retrieval.ranked.size() : std::min(depth, retrieval.ranked.size());
    const auto first = retrieval.ranked.begin();
    if (std::any_of(
            first, first + static_cast<std::ptrdiff_t>(end),
            [&](const RankedChunk& ranked) { return doc_of_chunk(ranked.chunk_id) == doc; })) {
      subjects.ids.push_back(retrieval.query_id);
    }
  }
  return subjects;
}

}  // namespace

std::vector<Finding> expectation_and_dominance_findings(const Simulation& simulation,
                                                        const config::Config& config,
                                                        report::Detail detail) {
  const bool named = detail == report::Detail::Ids;
  std::vector<Finding> findings;
  const DocCounts& rates = simulation.doc_counts;
  for (const auto& freq : rates.top1.freqs()) {
    const float rate_top1 = rates.rate_top1(freq.doc_id);
    // A rate equal to the threshold is reported.
    if (rate_top1 < config.dominant_threshold) continue;
    const float rate_topk = rates.rate_topk(freq.doc_id);
    core::JsonObject data;
    data.add("doc", freq.doc_id)
        .add("rate_topk", widened(rate_topk))
        .add("rate_top1", widened(rate_top1));
    findings.push_back({Severity::High, "DOMINANT_DOCUMENT",
                        fmt::format("{} appears as top-1 in {:.0f}% of queries (top-k {:.0f}%)",
                                    freq.doc_id, rate_top1 * 100.0F, rate_topk * 100.0F),
                        std::move(data)});
    // Depth 1 looks at the first ranked chunk alone, to match the top-1 rate being reported.
    if (named) findings.back().subjects = queries_ranking(simulation, freq.doc_id, 1);
  }
  // A query without a retrieval fails its row but has nothing to report as missed.
  for (const ExpectationRow& row : simulation.expectations) {
    if (row.status == Expectation::Pass || !row.retrieved()) continue;
    core::JsonObject data;
    data.add("query_id", row.query_id).add("expected", core::to_json_array(row.expected));
    findings.push_back({Severity::Fail, "EXPECTATION_MISS",
                        fmt::format("Query {} expected {}, not found in top {}", row.query_id,
                                    core::list_notation(row.expected), config.top_k),
                        std::move(data)});
    if (named) {
      findings.back().subjects = report::Subjects{
          "query_ids", {row.query_id}, {"top " + core::list_notation(row.top_docs)}};
    }
  }
  return findings;
}

// A document gets at most one hint, listing all causes found for it; one with no cause gets none.
std::vector<Finding> dominance_driver_findings(const chunker::Corpus& corpus,
                                               const Simulation& simulation,
                                               const config::Config& config,
                                               report::Detail detail) {
  std::vector<Finding> findings;
  if (simulation.retrievals.empty()) return findings;
  const DocCounts& rates = simulation.doc_counts;
  // Being somewhere in the top k is easier than being first, so that rate must reach a higher
  // limit: a threshold of 0.4 asks for 0.6 here.
  const float dominant_limit = config.dominant_threshold * 1.5F;
  const float size_limit = static_cast<float>(config.chunk_size) * 1.25F;
  // Found for the first dominant document: they read every chunk's text.
  std::optional<std::unordered_map<std::string, DocChunkStats>> stats;
  float corpus_average = 0.0F;

  for (const auto& freq : rates.topk.freqs()) {
    const std::string& doc = freq.doc_id;
    const float rate_topk = rates.rate_topk(doc);
    const float rate_top1 = rates.rate_top1(doc);
    // Either rate is enough to go on; a document is skipped only when it falls short on both.
    if (rate_topk < dominant_limit && rate_top1 < config.dominant_threshold) continue;
    if (!stats) {
      stats = doc_chunk_stats(corpus);
      corpus_average = corpus_average_chunk_size(corpus);
    }
    const float relative_size_limit = corpus_average * 1.6F;

    std::vector<std::string> causes;
    const auto it = stats->find(doc);
    if (it != stats->end() && it->second.chunks > 0) {
      const float average =
          static_cast<float>(it->second.tokens) / static_cast<float>(it->second.chunks);
      // Large against the configured size or against the rest of the corpus. With a chunk size of
      // 400 and a corpus average of 200 the limits are 500 and 320, so an average of 350 counts
      // through the second. Without the check for a positive corpus average, a limit of 0 would
      // let every document through.
      if (average >= size_limit || (corpus_average > 0.0F && average >= relative_size_limit)) {
        causes.emplace_back("oversized chunks");
      }
    }
    if (it != stats->end() && it->second.duplicates > 0) {
      causes.emplace_back("duplicate chunk content");
    }
    if (lacks_required_metadata(corpus, doc, config.required_metadata)) {
      causes.emplace_back("missing metadata fields");
    }
    // A fallback, used only when nothing more specific was found. A document that got here by its
    // top-1 rate, with a top-k rate of 0.5 and no other cause, is left without a hint.
    if (causes.empty() && rate_topk >= 0.8F) {
      causes.emplace_back("broad lexical coverage across many queries");
    }
    if (causes.empty()) continue;

    std::string joined;
    for (const auto& cause : causes) joined += (joined.empty() ? "" : ", ") + cause;
    core::JsonObject data;
    data.add("doc", doc)
        .add("rate_topk", widened(rate_topk))
        .add("rate_top1", widened(rate_top1))
        .add("causes", core::to_json_array(causes));
    findings.push_back({Severity::Medium, "DOMINANCE_CAUSE_HINT",
                        fmt::format("{} dominance likely driven by: {}", doc, joined),
                        std::move(data)});
    if (detail == report::Detail::Ids) {
      // Depth 0 takes in every ranked chunk, so the queries listed include those where the
      // document was not first.
      findings.back().subjects = queries_ranking(simulation, doc, 0);
    }
  }
  return findings;
}

// All dominance and expectation findings come before the cause hints, so a hint does not directly
// follow the finding for its document.
std::vector<Finding> simulation_findings(const chunker::Corpus& corpus,
                                         const Simulation& simulation, const config::Config& config,
                                         report::Detail detail) {
  std::vector<Finding> findings = expectation_and_dominance_findings(simulation, config, detail);
  for (auto& finding : dominance_driver_findings(corpus, simulation, config, detail)) {
    findings.push_back(std::move(finding));
  }
  return findings;
}

// Empty when no document has a top-1 count, which keeps "nothing was ranked" apart from a rate of
// 0. Takes the maximum over all entries, so it does not depend on their order.
std::optional<float> dominant_top1_rate(const DocCounts& doc_counts) {
  if (doc_counts.top1.freqs().empty()) return std::nullopt;
  float best = 0.0F;
  for (const auto& freq : doc_counts.top1.freqs()) {
    best = std::max(best, doc_counts.rate_top1(freq.doc_id));
  }
  return best;
}

// Returns normally when all gates hold. The first one exceeded throws, so later ones go
// unreported. An unset threshold turns its gate off, while 0 is a real limit that tolerates none.
// Comparisons are strict: 3 weak queries pass a threshold of 3, and 4 fail.
void check_fail_on_gates(const FailOnThresholds& thresholds, const Simulation& simulation,
                         const config::Config& config) {
  const SimSummary& summary = simulation.summary;
  if (thresholds.weak && summary.low_similarity_queries > *thresholds.weak) {
    throw core::ExitCodedError(
        core::k_exit_gate,
        fmt::format("Fail: weak queries {} > threshold {} (low_sim_threshold {:.2f})",
                    summary.low_similarity_queries, *thresholds.weak, config.low_sim_threshold));
  }
  if (thresholds.no_match && summary.no_match_queries > *thresholds.no_match) {
    throw core::ExitCodedError(
        core::k_exit_gate,
        fmt::format("Fail: no-match queries {} > threshold {} (no_match_threshold {:.2f})",
                    summary.no_match_queries, *thresholds.no_match, config.no_match_threshold));
  }
  if (thresholds.dominant) {
    const auto rate = dominant_top1_rate(simulation.doc_counts);
    // With no top-1 counts there is no rate, and the gate passes. Unlike the dominance finding, a
    // rate equal to the limit does not trip it.
    if (rate && *rate > *thresholds.dominant) {
      throw core::ExitCodedError(
          core::k_exit_gate, fmt::format("Fail: dominant doc rate {:.2f} > threshold {:.2f}", *rate,
                                         *thresholds.dominant));
    }
  }
  if (thresholds.missed && simulation.fails > *thresholds.missed) {
    throw core::ExitCodedError(core::k_exit_gate,
                               fmt::format("Fail: missed expectations {} > threshold {}",
                                           simulation.fails, *thresholds.missed));
  }
}

}  // namespace korvane::retrieval
