#pragma once

#include <cstdint>
#include <vector>

#include "config/config.hpp"
#include "core/json.hpp"
#include "retrieval/simulation.hpp"

namespace korvane::diagnostics {

// How well a simulated query set is answered, by the top-1 score of each query.
struct QueryCoverage {
  std::uint64_t queries = 0;
  std::uint64_t good = 0;  // top-1 score >= low_sim_threshold
  std::uint64_t weak = 0;  // below it, but >= no_match_threshold
  std::uint64_t none = 0;  // everything else, NaN included
};

QueryCoverage count_query_coverage(const std::vector<retrieval::RetrievalResult>& retrievals,
                                   const config::Config& config);

core::JsonObject to_json(const QueryCoverage& coverage);

}  // namespace korvane::diagnostics
