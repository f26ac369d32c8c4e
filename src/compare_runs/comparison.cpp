/*
 * Derives one Comparison from the metrics of two runs and converts it to JSON. Plain figures are
 * copied first, then the dominant documents and per-document deltas are computed, and only then
 * are four metrics judged, since judging reads the filled-in fields. The verdict follows from how
 * many metrics landed in each list, regardless of how large the changes were.
 */
#include "compare_runs/comparison.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "report/report_output.hpp"

namespace korvane::compare_runs {
namespace {

// Float changes smaller than this are noise, not an improvement or a regression.
constexpr float k_float_margin = 1e-6F;

std::vector<DocDelta> top1_deltas(const SimMetrics& before, const SimMetrics& after) {
  // Merges both runs by document id. A document found in one run only keeps 0 for the other: 3
  // before and absent after gives a delta of -3.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counts;
  // Counts are assigned, not added, so if an id is repeated within a run its last entry wins.
  for (const DocCount& entry : before.top1_freq) counts[entry.doc_id].first = entry.count;
  for (const DocCount& entry : after.top1_freq) counts[entry.doc_id].second = entry.count;
  std::vector<DocDelta> deltas;
  for (const auto& [doc_id, count] : counts) {
    deltas.push_back({doc_id, count.first, count.second, count_change(count.first, count.second)});
  }
  // The map already orders by id; a stable sort on `after` keeps that for ties.
  std::stable_sort(deltas.begin(), deltas.end(),
                   [](const DocDelta& a, const DocDelta& b) { return a.after > b.after; });
  return deltas;
}

// Sorts each metric into the improved or the regressed list, or neither.
void judge_metrics(Comparison& c) {
  // The name ends up in the report's metric lists. A metric for which neither condition holds
  // appears in no list and has no say in the verdict.
  const auto judge = [&](const char* name, bool improved, bool regressed) {
    if (improved) {
      c.improved_metrics.emplace_back(name);
    } else if (regressed) {
      c.regressed_metrics.emplace_back(name);
    }
  };
  const float avg_before = c.avg_top1_similarity_before;
  const float avg_after = c.avg_top1_similarity_after;
  // Higher similarity is better, so the directions are the reverse of the three metrics below. A
  // move from 0.5 to 0.5000005 is within the margin and counts as neither.
  judge("avg_top1_similarity", avg_after > avg_before + k_float_margin,
        avg_before > avg_after + k_float_margin);
  // Counts are exact, so a difference of one query is enough.
  judge("weak_matches", c.weak_after<c.weak_before, c.weak_after> c.weak_before);
  judge("no_matches", c.no_match_after<c.no_match_before, c.no_match_after> c.no_match_before);
  const float rate_before = c.dominant_before.rate;
  const float rate_after = c.dominant_after.rate;
  // A falling rate is the improvement: results are then less concentrated on one document.
  judge("top1_dominant_rate", rate_before > rate_after + k_float_margin,
        rate_after > rate_before + k_float_margin);
}

}  // namespace

std::int64_t count_change(std::uint64_t before, std::uint64_t after) {
  // Subtracting as unsigned avoids signed overflow. From 5 to 3 the difference is 2^64 - 2, which
  // converts to -2.
  return static_cast<std::int64_t>(after - before);
}

Dominant dominant_doc(const SimMetrics& metrics) {
  // Also keeps the division below from dividing by zero and front() from being called on an empty
  // list.
  if (metrics.queries == 0 || metrics.top1_freq.empty()) return {};
  const DocCount* kept = &metrics.top1_freq.front();
  for (const DocCount& entry : metrics.top1_freq) {
    if (entry.count > kept->count || (entry.count == kept->count && entry.doc_id < kept->doc_id)) {
      kept = &entry;
    }
  }
  // The share is of all queries, including those without a hit: 3 top-1 results in 12 queries give
  // 0.25.
  return {kept->doc_id, static_cast<float>(kept->count) / static_cast<float>(metrics.queries)};
}

Comparison compare_runs(const SimMetrics& before, const SimMetrics& after) {
  Comparison c;
  c.queries_before = before.queries;
  c.queries_after = after.queries;
  c.query_count_mismatch = before.queries != after.queries;
  c.avg_top1_similarity_before = before.avg_top1;
  c.avg_top1_similarity_after = after.avg_top1;
  c.weak_before = before.weak;
  c.weak_after = after.weak;
  c.no_match_before = before.no_match;
  c.no_match_after = after.no_match;
  c.dominant_before = dominant_doc(before);
  c.dominant_after = dominant_doc(after);
  c.top1_docs = top1_deltas(before, after);
  // Reads the similarity, count and dominant fields, so it has to follow their assignment and
  // precede the verdict.
  judge_metrics(c);
  const std::size_t improved = c.improved_metrics.size();
  const std::size_t regressed = c.regressed_metrics.size();
  // Each metric has equal weight: two improved and one regressed is IMPROVED, while one of each,
  // or none at all, is NEUTRAL.
  c.verdict = improved > regressed ? "IMPROVED" : improved < regressed ? "REGRESSED" : "NEUTRAL";
  return c;
}

core::JsonValue to_json(const Comparison& c) {
  core::JsonArray docs;
  for (const DocDelta& doc : c.top1_docs) {
    core::JsonObject entry;
    entry.add("doc_id", doc.doc_id)
        .add("before", doc.before)
        .add("after", doc.after)
        .add("delta", doc.delta);
    docs.emplace_back(std::move(entry));
  }
  core::JsonObject object;
  object.add("meta", report::meta_header("compare-runs"))
      .add("queries_before", c.queries_before)
      .add("queries_after", c.queries_after)
      .add("query_count_mismatch", c.query_count_mismatch)
      .add("avg_top1_similarity_before", c.avg_top1_similarity_before)
      .add("avg_top1_similarity_after", c.avg_top1_similarity_after)
      .add("weak_before", c.weak_before)
      .add("weak_after", c.weak_after)
      .add("no_match_before", c.no_match_before)
      .add("no_match_after", c.no_match_after)
      .add("top1_dominant_doc_before", c.dominant_before.doc_id)
      .add("top1_dominant_rate_before", c.dominant_before.rate)
      .add("top1_dominant_doc_after", c.dominant_after.doc_id)
      .add("top1_dominant_rate_after", c.dominant_after.rate)
      .add("top1_docs", std::move(docs))
      .add("verdict", c.verdict)
      .add("improved_metrics", core::to_json_array(c.improved_metrics))
      .add("regressed_metrics", core::to_json_array(c.regressed_metrics));
  return object;
}

}  // namespace korvane::compare_runs
