/*
 * Checks a Config against the rules in k_keys, changes its embedder by name and renders the
 * embedder as text. Validation goes through the key table row by row: each rule is dispatched on
 * the type of the field it guards, compared, and the first one broken is thrown as an error that
 * names the key.
 */
#include "config/config.hpp"

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <variant>

#include "config/config_keys.hpp"
#include "core/error.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace korvane::config {

namespace {

const std::string k_default_openai_model = "text-embedding-3-small";

[[noreturn]] void fail(const std::string& message) { throw core::Error(message); }

std::string value_text(std::uint64_t value) { return std::to_string(value); }
// The shortest decimal that reads back as the same float: 0.35, 1, NaN.
std::string value_text(float value) { return core::format_shortest(value); }

std::string_view symbol(Rule::Op op) {
  switch (op) {
    case Rule::Op::greater: return ">";
    case Rule::Op::at_least: return ">=";
    case Rule::Op::less: return "<";
    case Rule::Op::at_most: return "<=";
    default: return "";
  }
}

// Whether `value op bound` holds; NaN holds no comparison, so it breaks every rule it meets.
template <class T>
bool holds(Rule::Op op, T value, T bound) {
  // `none` and `within` land in the default branch; check deals with both before it calls here.
  switch (op) {
    case Rule::Op::greater: return value > bound;
    case Rule::Op::at_least: return value >= bound;
    case Rule::Op::less: return value < bound;
    case Rule::Op::at_most: return value <= bound;
    default: return true;
  }
}

// Throws the message of `rule` when `key`, the field `field`, breaks it.
template <class T>
void check(const Config& config, const Key& key, T Config::*field, const Rule& rule) {
  if (rule.op == Rule::Op::none) return;
  // Strings and lists have no order to compare here, so for them this body is not compiled; the
  // static_assert on k_keys keeps rules off such keys.
  if constexpr (std::is_arithmetic_v<T>) {
    const T value = config.*field;
    if (rule.op == Rule::Op::within) {
      // Both ends are allowed: 1 passes [-1, 1], while 1.5 and NaN go on to the error.
      if (holds(Rule::Op::at_least, value, static_cast<T>(rule.low)) &&
          holds(Rule::Op::at_most, value, static_cast<T>(rule.high))) {
        return;
      }
      fail(fmt::format("{} must be in [{}, {}], got {}", key.name, rule.low, rule.high,
                       value_text(value)));
    }
    if (rule.other.empty()) {
      // The int bound is converted to the field's type, so a negative one suits float keys only;
      // as std::uint64_t, -1 would become the largest value.
      if (!holds(rule.op, value, static_cast<T>(rule.low))) {
        fail(fmt::format("{} must be {} {}", key.name, symbol(rule.op), rule.low));
      }
      return;
    }
    // Neither the dereference nor std::get can fail, since rules_fit_their_keys proves at compile
    // time that the other key exists and has the same type. With both at 400, the message reads
    // "chunk_overlap (400) must be < chunk_size (400)".
    const T other_value = config.*std::get<T Config::*>(find_key(rule.other)->field);
    if (!holds(rule.op, value, other_value)) {
      fail(fmt::format("{} ({}) must be {} {} ({})", key.name, value_text(value), symbol(rule.op),
                       rule.other, value_text(other_value)));
    }
  }
}

}  // namespace

std::string default_openai_base() { return "https://api.openai.com/v1"; }

OpenAIEmbedderConfig default_openai_embedder() {
  return OpenAIEmbedderConfig{k_default_openai_model, default_openai_base()};
}

std::string describe_embedder(const EmbedderConfig& embedder) {
  if (const auto* openai = std::get_if<OpenAIEmbedderConfig>(&embedder)) {
    return "OpenAI { model: " + core::quote_string(openai->model) +
           ", base_url: " + core::quote_string(openai->base_url) + " }";
  }
  return "Null";
}

void apply_embedder_override(Config& config, std::string_view name) {
  const std::string provider = core::to_lower(name);
  if (provider == "null") {
    // Drops any model and address the file had set.
    config.embedder = NullEmbedderConfig{};
  } else if (provider == "openai") {
    // An OpenAI embedder from the file keeps its model and address.
    if (!std::holds_alternative<OpenAIEmbedderConfig>(config.embedder)) {
      config.embedder = default_openai_embedder();
    }
  } else {
    fail("unknown embedder override: " + provider);
  }
}

void validate_config(const Config& config) {
  for (const Key& key : k_keys) {
    for (const Rule& rule : key.rules) {
      // The visit turns the variant into a typed member pointer, which selects the matching check;
      // unfilled rule slots are `none` and return at once.
      std::visit([&](auto field) { check(config, key, field, rule); }, key.field);
    }
  }
}

}  // namespace korvane::config
