#include "config/config.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/error.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace korvane::config {

namespace {

const std::string k_default_openai_model = "text-embedding-3-small";

[[noreturn]] void fail(const std::string& message) { throw core::Error(message); }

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
  using core::format_shortest;
  if (config.chunk_size == 0) fail("chunk_size must be > 0");
  if (config.top_k == 0) fail("top_k must be > 0");
  if (config.max_concurrent_requests == 0) fail("max_concurrent_requests must be >= 1");
  if (config.chunk_overlap >= config.chunk_size) {
    fail(fmt::format("chunk_overlap ({}) must be < chunk_size ({})", config.chunk_overlap,
                     config.chunk_size));
  }
  if (config.max_tokens < config.min_tokens) {
    fail(fmt::format("max_tokens ({}) must be >= min_tokens ({})", config.max_tokens,
                     config.min_tokens));
  }
  // Written as negated comparisons so that NaN fails every rule it meets.
  if (!(std::fabs(config.low_sim_threshold) <= 1.0F)) {
    fail("low_sim_threshold must be in [-1, 1], got " + format_shortest(config.low_sim_threshold));
  }
  if (!(std::fabs(config.no_match_threshold) <= 1.0F)) {
    fail("no_match_threshold must be in [-1, 1], got " +
         format_shortest(config.no_match_threshold));
  }
  if (!(config.no_match_threshold <= config.low_sim_threshold)) {
    fail(fmt::format("no_match_threshold ({}) must be <= low_sim_threshold ({})",
                     format_shortest(config.no_match_threshold),
                     format_shortest(config.low_sim_threshold)));
  }
  if (!(config.dominant_threshold >= 0.0F && config.dominant_threshold <= 1.0F)) {
    fail("dominant_threshold must be in [0, 1], got " + format_shortest(config.dominant_threshold));
  }
}

}  // namespace korvane::config
