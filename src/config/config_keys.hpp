#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/config.hpp"

namespace korvane::config {

// A rule a key's value keeps, checked by validate_config: a comparison with a constant, or with
// the value of the key named `other` (a field of the same type).
struct Rule {
  enum class Op { none, greater, at_least, less, at_most, within };
  Op op = Op::none;
  std::string_view other;  // empty: compared with `low`, or for `within` with [low, high]
  int low = 0;
  int high = 0;
};

constexpr Rule greater_than(int bound) { return {Rule::Op::greater, {}, bound}; }
constexpr Rule at_least(int bound) { return {Rule::Op::at_least, {}, bound}; }
constexpr Rule at_least(std::string_view other) { return {Rule::Op::at_least, other}; }
constexpr Rule less_than(std::string_view other) { return {Rule::Op::less, other}; }
constexpr Rule at_most(std::string_view other) { return {Rule::Op::at_most, other}; }
constexpr Rule within(int low, int high) { return {Rule::Op::within, {}, low, high}; }

// The Config field a key sets; its type says what the file must hold: a non-negative integer,
// a number (float or integer), a string, an array of strings.
using Field = std::variant<std::uint64_t Config::*, float Config::*, std::string Config::*,
                           std::vector<std::string> Config::*>;

// One key of quilmot.toml that sets one field of Config.
struct Key {
  std::string_view name;
  Field field;
  std::array<Rule, 2> rules{};
};

// Every such key; the embedder, a table with a top-level shorthand, is read apart. The order
// is the order in which validation checks the rules, only the first broken one being
// reported; reading the file does not depend on it. Adding a key: its field in Config and its
// row here.
inline constexpr Key k_keys[] = {
    {"chunk_size", &Config::chunk_size, {greater_than(0)}},
    {"top_k", &Config::top_k, {greater_than(0)}},
    {"max_concurrent_requests", &Config::max_concurrent_requests, {at_least(1)}},
    {"chunk_overlap", &Config::chunk_overlap, {less_than("chunk_size")}},
    {"max_tokens", &Config::max_tokens, {at_least("min_tokens")}},
    {"low_sim_threshold", &Config::low_sim_threshold, {within(-1, 1)}},
    {"no_match_threshold",
     &Config::no_match_threshold,
     {within(-1, 1), at_most("low_sim_threshold")}},
    {"dominant_threshold", &Config::dominant_threshold, {within(0, 1)}},
    {"min_tokens", &Config::min_tokens},
    {"required_metadata", &Config::required_metadata},
    {"cache_dir", &Config::cache_dir},
    {"max_retries", &Config::max_retries},
    {"retry_backoff_ms", &Config::retry_backoff_ms},
    {"request_timeout_ms", &Config::request_timeout_ms},
    {"seed", &Config::seed},
};

// The row of the key `name`; nullptr if there is none.
constexpr const Key* find_key(std::string_view name) {
  for (const Key& key : k_keys) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

// Rules hold for numbers only, and compare a key with a key of its own type. Written without
// comparing pointers: under -fsanitize=undefined, g++ 12 no longer takes such a comparison as
// a constant expression.
constexpr bool rules_fit_their_keys() {
  const auto fits = [](const Key& key, std::string_view other_name) {
    for (const Key& other : k_keys) {
      if (other.name == other_name) return other.field.index() == key.field.index();
    }
    return false;
  };
  for (const Key& key : k_keys) {
    for (const Rule& rule : key.rules) {
      if (rule.op == Rule::Op::none) continue;
      if (key.field.index() > 1) return false;
      if (!rule.other.empty() && !fits(key, rule.other)) return false;
    }
  }
  return true;
}
static_assert(rules_fit_their_keys());

}  // namespace korvane::config
