#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::compare_runs {

// How many queries had a chunk of one document at rank 1.
struct DocCount {
  std::string doc_id;
  std::uint64_t count = 0;
};

// The few numbers of one simulation report that a comparison looks at.
struct SimMetrics {
  std::uint64_t queries = 0;
  std::uint64_t weak = 0;      // top-1 score below the low-similarity threshold
  std::uint64_t no_match = 0;  // top-1 score below the no-match threshold
  float avg_top1 = 0.0F;
  std::vector<DocCount> top1_freq;  // in the order the report lists them
};

// The metrics of a simulation report given as JSON text: its `sim_summary` when it has one,
// otherwise recomputed from its `retrievals` with the thresholds of its `config` (0.35 and
// 0.25 by default). Every key it reads is checked, whichever way the metrics are taken;
// other keys are ignored. Throws core::Error on invalid JSON or a value of the wrong shape.
SimMetrics read_sim_metrics(std::string_view json_text);

}  // namespace korvane::compare_runs
