#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/json.hpp"
#include "diagnostics/chunk_diagnostics.hpp"
#include "retrieval/simulation.hpp"

namespace korvane::diagnostics {

// What the fix advisor looks at: the simulation summary, the chunk statistics, the failed
// expectations and the document that wins top-1 most often.
struct FixSignals {
  retrieval::SimSummary summary;
  ChunkStats stats;
  std::uint64_t expectation_failures = 0;
  std::optional<std::string> dominant_doc;
  float dominant_rate = 0.0F;
};

// The one piece of advice: the most pressing issue, its causes and the change to try first.
struct FixAdvice {
  std::string issue;
  std::vector<std::string> likely_causes;
  std::string first_fix;
};

FixSignals fix_signals(const retrieval::Simulation& simulation, const ChunkStats& stats);

// The first rule of the decision list that holds: dominance, oversized chunks, tiny chunks,
// missed expectations, no-match queries, low-similarity queries, else nothing to fix.
FixAdvice advise_fix(const FixSignals& signals, const config::Config& config);

}  // namespace korvane::diagnostics
