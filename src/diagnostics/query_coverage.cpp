/*
 * Sorts simulated queries into good, weak and none by their top-1 score and exports the counts as
 * JSON.
 */
#include "diagnostics/query_coverage.hpp"

#include <utility>

namespace korvane::diagnostics {

QueryCoverage count_query_coverage(const std::vector<retrieval::RetrievalResult>& retrievals,
                                   const config::Config& config) {
  QueryCoverage coverage;
  coverage.queries = retrievals.size();
  // Each retrieval raises exactly one counter, so the three add up to queries. Both limits are
  // inclusive: with thresholds 0.5 and 0.3, a score of 0.5 is good, 0.3 weak and 0.29 none. A NaN
  // fails both comparisons and lands in none.
  for (const auto& retrieval : retrievals) {
    const float score = retrieval::top1_score(retrieval);
    if (score >= config.low_sim_threshold) {
      ++coverage.good;
    } else if (score >= config.no_match_threshold) {
      ++coverage.weak;
    } else {
      ++coverage.none;
    }
  }
  return coverage;
}

core::JsonObject to_json(const QueryCoverage& coverage) {
  // A loop rather than chained add() calls, on which GCC 12 reports a false
  // maybe-uninitialized in this file.
  core::JsonObject object;
  const std::pair<const char*, std::uint64_t> counts[] = {{"queries", coverage.queries},
                                                          {"good", coverage.good},
                                                          {"weak", coverage.weak},
                                                          {"none", coverage.none}};
  for (const auto& [key, count] : counts) object.add(key, count);
  return object;
}

}  // namespace korvane::diagnostics
