#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare_runs/sim_metrics.hpp"
#include "core/json.hpp"

namespace korvane::compare_runs {

// The document with the most top-1 results of a run and its share of the queries.
struct Dominant {
  std::optional<std::string> doc_id;  // none without queries or top-1 results
  float rate = 0.0F;
};

// Ties go to the smaller id in byte order, whatever the order of top1_freq.
Dominant dominant_doc(const SimMetrics& metrics);

// after - before as a signed count; wraps instead of overflowing on absurd hand-made counts.
std::int64_t count_change(std::uint64_t before, std::uint64_t after);

// One document's top-1 counts in both runs.
struct DocDelta {
  std::string doc_id;
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  std::int64_t delta = 0;  // after - before
};

// A baseline run against a candidate, fields in report order.
struct Comparison {
  std::uint64_t queries_before = 0;
  std::uint64_t queries_after = 0;
  bool query_count_mismatch = false;
  float avg_top1_similarity_before = 0.0F;
  float avg_top1_similarity_after = 0.0F;
  std::uint64_t weak_before = 0;
  std::uint64_t weak_after = 0;
  std::uint64_t no_match_before = 0;
  std::uint64_t no_match_after = 0;
  Dominant dominant_before;
  Dominant dominant_after;
  std::vector<DocDelta> top1_docs;  // by `after` descending, then id ascending
  std::string verdict;              // "IMPROVED", "REGRESSED" or "NEUTRAL"
  std::vector<std::string> improved_metrics;
  std::vector<std::string> regressed_metrics;
};

// Compares two runs; the verdict weighs improved against regressed metrics and ignores a
// difference in query counts.
Comparison compare_runs(const SimMetrics& before, const SimMetrics& after);

// The compare_runs.json report: the meta header, then the comparison's fields.
core::JsonValue to_json(const Comparison& comparison);

}  // namespace korvane::compare_runs
