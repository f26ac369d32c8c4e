/*
 * Turns a simulation and the chunk statistics into a single recommendation. fix_signals condenses
 * the inputs, picking out the document that wins top-1 most often, and advise_fix tests its rules
 * in a fixed order and returns at the first that holds. The order is therefore part of the result:
 * a later problem stays unmentioned while an earlier one is present. Suggestions to shrink chunks
 * go through reduce_size, which keeps the proposed size above the overlap.
 */
#include "diagnostics/fix_advice.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/numbers.hpp"

namespace korvane::diagnostics {
namespace {

// chunk_size x factor in single precision, to the nearest integer (halves away from zero),
// kept inside [chunk_overlap + 1, chunk_size - 1].
std::uint64_t target_chunk_size(const config::Config& config, float factor) {
  // With size 500, overlap 50 and factor 0.5 the target is 250. With overlap 300 the same 250 is
  // raised to 301, because the size must stay above the overlap.
  const float target = static_cast<float>(config.chunk_size) * factor;
  const auto rounded =
      static_cast<std::uint64_t>(std::max<std::int64_t>(core::round_half_away(target), 0));
  // std::clamp needs its lower bound to be no greater than its upper one, so callers must rule out
  // near_minimum first, as reduce_size does.
  return std::clamp<std::uint64_t>(rounded, config.chunk_overlap + 1, config.chunk_size - 1);
}

// True when no smaller size above the overlap exists. Size 100 with overlap 99 leaves nothing to
// try; with overlap 98 the one remaining size is 99.
bool near_minimum(const config::Config& config) {
  return config.chunk_overlap + 1 >= config.chunk_size;
}

// The size-reducing first fix of rules 1, 2 and 4, or the sentence for a size that cannot
// shrink without the overlap shrinking first.
std::string reduce_size(const config::Config& config, std::string_view pattern, float factor) {
  if (near_minimum(config)) {
    return fmt::format(
        "chunk_size is already near minimum for overlap {}; decrease chunk_overlap first",
        config.chunk_overlap);
  }
  // The pattern arrives as a run-time argument, hence fmt::runtime. It needs two placeholders, the
  // current size first and the target second.
  return fmt::format(fmt::runtime(pattern), config.chunk_size, target_chunk_size(config, factor));
}

}  // namespace

FixSignals fix_signals(const retrieval::Simulation& simulation, const ChunkStats& stats) {
  FixSignals signals;
  signals.summary = simulation.summary;
  signals.stats = stats;
  // Every failed expectation row: no expected document ranked within top_k, or no retrieval.
  signals.expectation_failures = simulation.fails;
  const retrieval::DocFreq* best = nullptr;
  for (const retrieval::DocFreq& freq : simulation.summary.top1_freq) {
    // Ties go to the smaller doc_id, so the chosen document does not depend on the order of the
    // frequency list: a and b with 3 wins each give a.
    if (best == nullptr || freq.count > best->count ||
        (freq.count == best->count && freq.doc_id < best->doc_id)) {
      best = &freq;
    }
  }
  if (best != nullptr) {
    signals.dominant_doc = best->doc_id;
    // A share of all queries, from 0 to 1: 6 wins in 10 queries give 0.6. The divisor is at least
    // 1 to avoid dividing by zero.
    signals.dominant_rate =
        static_cast<float>(best->count) /
        static_cast<float>(std::max<std::uint64_t>(simulation.summary.queries, 1));
  }
  return signals;
}

FixAdvice advise_fix(const FixSignals& signals, const config::Config& config) {
  const ChunkStats& stats = signals.stats;
  const retrieval::SimSummary& summary = signals.summary;
  // Testing the optional first protects the dereference below; the rate alone would not, since
  // without a winner it is 0 and still meets a threshold of 0.
  if (signals.dominant_doc && signals.dominant_rate >= config.dominant_threshold) {
    FixAdvice advice;
    advice.issue = fmt::format("{} dominates {:.0f}% of top-1 results", *signals.dominant_doc,
                               signals.dominant_rate * 100.0F);
    // The cast drops the fraction: size 512 gives 716, so a p95 of 717 tokens is the first to
    // count as too coarse.
    const auto coarse = static_cast<std::uint64_t>(1.4F * static_cast<float>(config.chunk_size));
    if (stats.p95_tokens > coarse) {
      advice.likely_causes.emplace_back("chunk size is too large for mixed-topic content");
    }
    if (stats.duplicate_chunks > 0) {
      advice.likely_causes.emplace_back("duplicate/repeated chunk language boosts one document");
    }
    // Used only when neither cause above applied, so the list of causes is not left empty.
    if (advice.likely_causes.empty()) {
      advice.likely_causes.emplace_back(
          "one broad document is matching many queries more than specific docs");
    }
    advice.first_fix = reduce_size(config, "reduce chunk_size from {} to {}", 0.5F);
    return advice;
  }
  if (stats.large_chunks > 0) {
    return {fmt::format("{} oversized chunks detected (p95 tokens {})", stats.large_chunks,
                        stats.p95_tokens),
            {"chunk boundary is too coarse for document structure"},
            reduce_size(config, "reduce chunk_size from {} to {}", 0.7F)};
  }
  // An empty corpus counts as a share of 0 and skips this rule. The limit is inclusive: 7 small
  // chunks of 20 (35%) trigger it.
  const float small_share =
      stats.chunks == 0 ? 0.0F
                        : static_cast<float>(stats.small_chunks) / static_cast<float>(stats.chunks);
  if (small_share >= 0.35F) {
    // Growing the size cannot collide with the overlap, so no clamping is applied: 500 becomes
    // 700.
    const std::int64_t larger = core::round_half_away(static_cast<float>(config.chunk_size) * 1.4F);
    return {fmt::format("{:.0f}% of chunks are too small", small_share * 100.0F),
            {"splitting is too aggressive for this corpus"},
            fmt::format("increase chunk_size from {} to {}", config.chunk_size, larger)};
  }
  if (signals.expectation_failures > 0) {
    return {fmt::format("{} expected documents are missing in top-k", signals.expectation_failures),
            {"relevant passages are split or diluted across chunks",
             "expected docs may be under-represented lexically"},
            reduce_size(config, "try smaller chunks first: chunk_size {} -> {}", 0.5F)};
  }
  if (summary.no_match_queries > 0) {
    return {fmt::format("{} queries have no reliable match", summary.no_match_queries),
            {"content for those intents may be missing in the corpus",
             "query wording may not align with document wording"},
            "add/expand source docs for missed intents and include exact user phrasing"};
  }
  if (summary.low_similarity_queries > 0) {
    return {fmt::format("{} queries are low similarity", summary.low_similarity_queries),
            {"retrieval language mismatch between queries and docs"},
            "add examples/aliases in docs to match how users phrase these queries"};
  }
  // Reached only when no rule above held; the wording covers just the queries that were simulated.
  return {"no major retrieval issue detected in current sample",
          {"current chunking and retrieval settings are stable for tested queries"},
          "keep current settings; add harder queries before tuning"};
}

}  // namespace korvane::diagnostics
