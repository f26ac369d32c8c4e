/*
 * Reads a simulation report from JSON text into SimMetrics. A stored summary is used as it stands;
 * without one, the same figures are recomputed from the retrievals and the configured thresholds.
 * Both ways go through small checked accessors that throw an error naming the offending key.
 * Retrievals and thresholds are checked even when the summary supplies the result.
 */
#include "compare_runs/sim_metrics.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "core/error.hpp"

namespace korvane::compare_runs {
namespace {

using nlohmann::json;

// These apply when the config, or the single threshold in it, is missing or null.
constexpr float k_default_low_sim_threshold = 0.35F;
constexpr float k_default_no_match_threshold = 0.25F;

[[noreturn]] void wrong_shape(std::string_view where, std::string_view expected) {
  throw core::Error(std::string(where) + " must be " + std::string(expected));
}

// The member `key` of `object`, or nullptr when it is missing or null.
const json* member(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// A null value is reported as missing, just like an absent key.
const json& required(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr) throw core::Error(std::string("missing ") + key);
  return *value;
}

std::uint64_t as_count(const json& value, const char* key) {
  // The parser stores only non-negative integers as unsigned, so -1 and 3.0 are refused, as is an
  // integer too large for 64 bits, which it stores as floating point.
  if (!value.is_number_unsigned()) wrong_shape(key, "a non-negative integer");
  return value.get<std::uint64_t>();
}

// Numbers are read as doubles and narrowed, as the writer's shortest 32-bit forms round-trip.
float as_float(const json& value, const char* key) {
  if (!value.is_number()) wrong_shape(key, "a number");
  const double wide = value.get<double>();
  // Beyond the largest float's rounding boundary the conversion itself is undefined.
  constexpr double k_overflow = 0x1.ffffffp127;
  // The boundary lies halfway between the largest float and 2^128, where rounding to even already
  // goes up, hence >=. For example, 1e39 becomes infinity.
  if (std::abs(wide) >= k_overflow) {
    const float inf = std::numeric_limits<float>::infinity();
    return wide < 0 ? -inf : inf;
  }
  return static_cast<float>(wide);
}

// Returns a reference into the parsed document, as do the array and object accessors, so the
// document must outlive its use.
const std::string& as_string(const json& value, const char* key) {
  if (!value.is_string()) wrong_shape(key, "a string");
  return value.get_ref<const std::string&>();
}

const json::array_t& as_array(const json& value, const char* key) {
  if (!value.is_array()) wrong_shape(key, "an array");
  return value.get_ref<const json::array_t&>();
}

const json& as_object(const json& value, const char* key) {
  if (!value.is_object()) wrong_shape(key, "an object");
  return value;
}

// Only the shape is checked and the ids are discarded; a missing or null list is accepted.
void check_string_list(const json& summary, const char* key) {
  if (const json* list = member(summary, key)) {
    for (const json& item : as_array(*list, key)) as_string(item, key);
  }
}

SimMetrics summary_metrics(const json& summary) {
  SimMetrics metrics;
  metrics.queries = as_count(required(summary, "queries"), "queries");
  metrics.avg_top1 = as_float(required(summary, "avg_top1_similarity"), "avg_top1_similarity");
  metrics.weak = as_count(required(summary, "low_similarity_queries"), "low_similarity_queries");
  metrics.no_match = as_count(required(summary, "no_match_queries"), "no_match_queries");
  // The frequency list is optional, but once present each entry needs both an id and a count.
  if (const json* freq = member(summary, "top1_freq")) {
    for (const json& entry : as_array(*freq, "top1_freq")) {
      as_object(entry, "top1_freq entry");
      metrics.top1_freq.push_back({as_string(required(entry, "doc_id"), "doc_id"),
                                   as_count(required(entry, "count"), "count")});
    }
  }
  check_string_list(summary, "low_similarity_query_ids");
  check_string_list(summary, "no_match_query_ids");
  return metrics;
}

// The rank-1 entry of one retrieval, if it has any.
struct TopHit {
  std::string chunk_id;
  float score = 0.0F;
};

// Keeps one element per retrieval, empty when nothing was ranked, because the number of elements
// later serves as the query count.
std::vector<std::optional<TopHit>> top_hits(const json& retrievals) {
  std::vector<std::optional<TopHit>> hits;
  for (const json& retrieval : as_array(retrievals, "retrievals")) {
    as_object(retrieval, "retrieval");
    std::optional<TopHit> top;
    for (const json& entry : as_array(required(retrieval, "ranked"), "ranked")) {
      as_object(entry, "ranked entry");
      TopHit hit{as_string(required(entry, "chunk_id"), "chunk_id"),
                 as_float(required(entry, "score"), "score")};
      // The first listed entry counts as rank 1, whatever the scores say. The loop still runs on
      // so that later entries are checked too.
      if (!top) top = std::move(hit);
    }
    hits.push_back(std::move(top));
  }
  return hits;
}

// The document of a chunk id: the text before its first "#".
std::string_view doc_of_chunk(std::string_view chunk_id) {
  // "guide#2" gives "guide"; an id without "#" is returned whole.
  return chunk_id.substr(0, chunk_id.find('#'));
}

SimMetrics recomputed_metrics(const std::vector<std::optional<TopHit>>& hits, float low,
                              float no_match) {
  SimMetrics metrics;
  metrics.queries = hits.size();
  // The keys are views into the chunk ids held by hits, which must stay unchanged while this map
  // is in use.
  std::unordered_map<std::string_view, std::size_t> slot;  // doc -> index in top1_freq
  float sum = 0.0F;
  for (const auto& hit : hits) {
    // A query without a hit scores 0 and still counts in the average. With thresholds 0.35 and
    // 0.25, scores of 0.8, 0.3 and no hit give two weak queries, one without a match, and an
    // average of about 0.367.
    const float score = hit ? hit->score : 0.0F;
    if (score < low) ++metrics.weak;
    if (score < no_match) ++metrics.no_match;
    sum += score;
    if (!hit) continue;
    const std::string_view doc = doc_of_chunk(hit->chunk_id);
    // A new document gets the current list size as its index, which is the position the push_back
    // below then fills. The list therefore keeps the order of first appearance.
    const auto [at, added] = slot.try_emplace(doc, metrics.top1_freq.size());
    if (added) metrics.top1_freq.push_back({std::string(doc), 0});
    ++metrics.top1_freq[at->second].count;
  }
  // Without queries the average keeps its initial value instead of dividing by zero.
  if (!hits.empty()) metrics.avg_top1 = sum / static_cast<float>(hits.size());
  return metrics;
}

}  // namespace

SimMetrics read_sim_metrics(std::string_view json_text) {
  const json report = json::parse(json_text);
  as_object(report, "the report");

  std::vector<std::optional<TopHit>> hits;
  // Runs before the summary is looked at, so malformed retrievals fail the report even if their
  // hits would not be needed.
  if (const json* retrievals = member(report, "retrievals")) hits = top_hits(*retrievals);
  float low = k_default_low_sim_threshold;
  float no_match = k_default_no_match_threshold;
  if (const json* config = member(report, "config")) {
    as_object(*config, "config");
    if (const json* value = member(*config, "low_sim_threshold")) {
      low = as_float(*value, "low_sim_threshold");
    }
    if (const json* value = member(*config, "no_match_threshold")) {
      no_match = as_float(*value, "no_match_threshold");
    }
  }
  // The summary takes precedence, and its counts are not recalculated with the thresholds read
  // above.
  if (const json* summary = member(report, "sim_summary")) {
    return summary_metrics(as_object(*summary, "sim_summary"));
  }
  return recomputed_metrics(hits, low, no_match);
}

}  // namespace korvane::compare_runs
