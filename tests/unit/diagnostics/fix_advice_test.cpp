/*
 * Pins the advice that advise_fix draws from retrieval signals and a configuration, and the
 * signals that fix_signals draws from a simulation. Small builders make signals that trip a single
 * rule; the tests pair them with a chunk size and overlap, shift a value across a limit, and
 * compare the issue, causes and first fix word for word. The first rule that holds decides the
 * issue, so signals meant for a later rule have to leave the earlier ones quiet.
 */
#include "diagnostics/fix_advice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace korvane::diagnostics {
namespace {

// Fields other than the two sizes keep their defaults, among them the dominant_threshold that the
// rate in dominance() equals.
config::Config sizes(std::uint64_t chunk_size, std::uint64_t chunk_overlap) {
  config::Config config;
  config.chunk_size = chunk_size;
  config.chunk_overlap = chunk_overlap;
  return config;
}

// Signals that trip exactly one rule: dominance, oversized, tiny or missed expectations.
FixSignals dominance() {
  FixSignals signals;
  signals.dominant_doc = "a.md";
  signals.dominant_rate = 0.3F;  // equal to the default dominant_threshold
  signals.stats.chunks = 10;
  return signals;
}
FixSignals oversized() {
  FixSignals signals;
  // dominant_doc stays unset, so the dominance rule passes over these signals and the large chunks
  // decide.
  signals.stats.chunks = 10;
  signals.stats.large_chunks = 2;
  signals.stats.p95_tokens = 1500;
  return signals;
}
FixSignals tiny() {
  FixSignals signals;
  signals.stats.chunks = 20;
  signals.stats.small_chunks = 7;  // exactly 35%
  return signals;
}
FixSignals missed() {
  FixSignals signals;
  signals.stats.chunks = 10;
  signals.expectation_failures = 3;
  return signals;
}

TEST(FixAdvice, FirstFixTargetsRoundClampOrStopAtTheMinimum) {
  // Shared by the three rules that shrink chunks: over an overlap of 59 the lowest size allowed is
  // 60, which is the current size. The rule for tiny chunks grows the size, so the same
  // configuration does not hold it back.
  const std::string near_minimum =
      "chunk_size is already near minimum for overlap 59; decrease chunk_overlap first";
  // Dominance and missed expectations halve the size (400 to 200), oversized chunks take 0.7 of it
  // (400 to 280) and tiny chunks 1.4 of it (400 to 560, 60 to 84). With 100 and an overlap of 80,
  // half would be 50, so the target is raised to 81.
  const struct {
    FixSignals signals;
    config::Config config;
    std::string first_fix;
  } cases[] = {
      {dominance(), sizes(400, 40), "reduce chunk_size from 400 to 200"},
      {oversized(), sizes(400, 40), "reduce chunk_size from 400 to 280"},
      {tiny(), sizes(400, 40), "increase chunk_size from 400 to 560"},
      {missed(), sizes(400, 40), "try smaller chunks first: chunk_size 400 -> 200"},
      {dominance(), sizes(100, 80), "reduce chunk_size from 100 to 81"},
      {oversized(), sizes(5, 1), "reduce chunk_size from 5 to 4"},  // 3.5 rounds away: 4
      {dominance(), sizes(60, 59), near_minimum},
      {oversized(), sizes(60, 59), near_minimum},
      {missed(), sizes(60, 59), near_minimum},
      {tiny(), sizes(60, 59), "increase chunk_size from 60 to 84"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(advise_fix(c.signals, c.config).first_fix, c.first_fix) << c.first_fix;
  }
}

TEST(FixAdvice, TargetClampedUpToOneAboveTheOverlap) {
  // Half of 100 is 50: kept while the overlap is below 49, raised to overlap + 1 above it.
  // Once overlap + 1 reaches chunk_size nothing smaller is left.
  const struct {
    // At an overlap of 49 the half and the lower bound meet, both 50. 60 over 58 is the tightest
    // row that still shrinks, by one. 60 over 60 would give a bound of 61, and a fix that reduces
    // must not propose a larger size.
    config::Config config;
    std::string first_fix;
  } cases[] = {
      {sizes(100, 48), "reduce chunk_size from 100 to 50"},
      {sizes(100, 49), "reduce chunk_size from 100 to 50"},
      {sizes(100, 50), "reduce chunk_size from 100 to 51"},
      {sizes(60, 58), "reduce chunk_size from 60 to 59"},
      {sizes(60, 59),
       "chunk_size is already near minimum for overlap 59; decrease chunk_overlap first"},
      {sizes(60, 60),
       "chunk_size is already near minimum for overlap 60; decrease chunk_overlap first"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(advise_fix(dominance(), c.config).first_fix, c.first_fix)
        << c.config.chunk_size << " " << c.config.chunk_overlap;
  }
}

TEST(FixAdvice, RuleLimitsIncludeOrExcludeTheirValue) {
  // The float just above 0.3 still reads as 30%, so both rates that trip the rule share this text.
  const std::string dominates = "a.md dominates 30% of top-1 results";
  const std::string nothing = "no major retrieval issue detected in current sample";
  // Rule 1 holds from a dominant rate equal to dominant_threshold on.
  for (const auto& [rate, issue] : {std::pair{std::nextafter(0.3F, 1.0F), dominates},
                                    {0.3F, dominates},
                                    {std::nextafter(0.3F, 0.0F), nothing}}) {
    // Built anew on each pass, so the rate is the only thing that differs between rows.
    FixSignals signals = dominance();
    signals.dominant_rate = rate;
    EXPECT_EQ(advise_fix(signals, sizes(400, 40)).issue, issue) << rate;
  }
  // Rule 3 holds from a small share of 0.35 on (7 of 20).
  const std::string too_small = "35% of chunks are too small";
  for (const auto& [small, chunks, issue] :
       {std::tuple<std::uint64_t, std::uint64_t, std::string>{351, 1000, too_small},
        {7, 20, too_small},
        {349, 1000, nothing}}) {
    // No dominant document and no large chunks are set, so the share alone decides; 351 of 1000 is
    // 35.1% and is reported as 35%.
    FixSignals signals;
    signals.stats.chunks = chunks;
    signals.stats.small_chunks = small;
    EXPECT_EQ(advise_fix(signals, {}).issue, issue) << small << " of " << chunks;
  }
  // The mixed-topic cause needs p95 above 1.4 x chunk_size (560 for 400).
  const std::vector<std::string> broad{
      "one broad document is matching many queries more than specific docs"};
  // Replaces the broad-document cause instead of joining it: that one is the fallback when no
  // specific cause is found.
  const std::vector<std::string> mixed{"chunk size is too large for mixed-topic content"};
  for (const auto& [p95, causes] : {std::pair<std::uint64_t, std::vector<std::string>>{559, broad},
                                    {560, broad},
                                    {561, mixed}}) {
    FixSignals signals = dominance();
    signals.stats.p95_tokens = p95;
    EXPECT_EQ(advise_fix(signals, sizes(400, 40)).likely_causes, causes) << p95;
  }
}

TEST(FixAdvice, IssuesAndCausesInDecisionOrder) {
  using Causes = std::vector<std::string>;
  // Both specific causes apply here, and the list must name the chunk size before the duplicates.
  FixSignals signals = dominance();
  signals.stats.p95_tokens = 561;  // > 1.4 x 400 = 560
  signals.stats.duplicate_chunks = 1;
  FixAdvice advice = advise_fix(signals, sizes(400, 40));
  EXPECT_EQ(advice.issue, "a.md dominates 30% of top-1 results");
  EXPECT_EQ(advice.likely_causes,
            (Causes{"chunk size is too large for mixed-topic content",
                    "duplicate/repeated chunk language boosts one document"}));
  // 560 is the limit itself and no longer counts as above it; with the duplicates gone too, the
  // fallback cause is left.
  signals.stats.p95_tokens = 560;
  signals.stats.duplicate_chunks = 0;
  EXPECT_EQ(advise_fix(signals, sizes(400, 40)).likely_causes,
            Causes{"one broad document is matching many queries more than specific docs"});
  signals.dominant_rate = 0.29F;  // below the threshold: the next rule that holds
  EXPECT_EQ(advise_fix(signals, sizes(400, 40)).issue,
            "no major retrieval issue detected in current sample");

  EXPECT_EQ(advise_fix(oversized(), {}).issue, "2 oversized chunks detected (p95 tokens 1500)");
  EXPECT_EQ(advise_fix(tiny(), {}).issue, "35% of chunks are too small");
  EXPECT_EQ(advise_fix(missed(), {}).issue, "3 expected documents are missing in top-k");

  FixSignals queries;  // no chunks at all: the small share is 0, rule 3 cannot fire
  queries.summary.low_similarity_queries = 4;
  EXPECT_EQ(advise_fix(queries, {}).issue, "4 queries are low similarity");
  // The 4 low-similarity queries are still set, so this shows that queries without a match are
  // looked at first.
  queries.summary.no_match_queries = 2;
  advice = advise_fix(queries, {});
  EXPECT_EQ(advice.issue, "2 queries have no reliable match");
  EXPECT_EQ(advice.first_fix,
            "add/expand source docs for missed intents and include exact user phrasing");
}

TEST(FixSignals, DominantDocumentTakesTheSmallerIdOnTiesAndRatesOverAllQueries) {
  retrieval::Simulation simulation;
  simulation.summary.queries = 8;
  // b.md and a.md tie at 3, with b.md listed first, so the result cannot come from the listing
  // order.
  simulation.summary.top1_freq = {{"b.md", 3}, {"a.md", 3}, {"c.md", 2}};
  simulation.fails = 5;
  const FixSignals signals = fix_signals(simulation, {});
  EXPECT_EQ(signals.dominant_doc, "a.md");
  // 3/8 is exact in binary, which makes plain equality sound. The divisor is all 8 queries, not
  // the 6 shared by the tied documents.
  EXPECT_EQ(signals.dominant_rate, 3.0F / 8.0F);
  EXPECT_EQ(signals.expectation_failures, 5U);

  // With no queries the rate has to be 0 and not the result of a division by zero.
  const FixSignals none = fix_signals(retrieval::Simulation{}, {});
  EXPECT_EQ(none.dominant_doc, std::nullopt);
  EXPECT_EQ(none.dominant_rate, 0.0F);
}

}  // namespace
}  // namespace korvane::diagnostics
