#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "chunker/chunk.hpp"
#include "config/config.hpp"
#include "report/finding.hpp"
#include "retrieval/simulation.hpp"

namespace korvane::retrieval {

// The --fail-on-* limits of readiness and simulate; an absent limit is not checked.
struct FailOnThresholds {
  std::optional<std::uint64_t> weak;
  std::optional<std::uint64_t> no_match;
  std::optional<float> dominant;
  std::optional<std::uint64_t> missed;

  bool any() const { return weak || no_match || dominant || missed; }
};

// DOMINANT_DOCUMENT findings (top-1 rate >= dominant_threshold), then EXPECTATION_MISS
// findings for the failed expectation rows of queries that have a retrieval. Under
// Detail::Ids they name the queries the document wins, and the query that missed.
std::vector<report::Finding> expectation_and_dominance_findings(
    const Simulation& simulation, const config::Config& config,
    report::Detail detail = report::Detail::Summary);

// DOMINANCE_CAUSE_HINT findings: likely causes for documents that win too often. Under
// Detail::Ids they name the queries that rank the document within top_k.
std::vector<report::Finding> dominance_driver_findings(
    const chunker::Corpus& corpus, const Simulation& simulation, const config::Config& config,
    report::Detail detail = report::Detail::Summary);

// Every finding of a simulation: the two lists above, in that order.
std::vector<report::Finding> simulation_findings(const chunker::Corpus& corpus,
                                                 const Simulation& simulation,
                                                 const config::Config& config,
                                                 report::Detail detail = report::Detail::Summary);

// The largest top-1 rate of any document; absent when nothing was ranked at all.
std::optional<float> dominant_top1_rate(const DocCounts& doc_counts);

// Throws core::ExitCodedError(k_exit_gate) for the first --fail-on-* limit exceeded
// (weak, then no-match, then dominant, then missed expectations); a value equal to its limit
// passes.
void check_fail_on_gates(const FailOnThresholds& thresholds, const Simulation& simulation,
                         const config::Config& config);

}  // namespace korvane::retrieval
