#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvane::config {

struct NullEmbedderConfig {
  bool operator==(const NullEmbedderConfig&) const = default;
};

struct OpenAIEmbedderConfig {
  std::string model;
  std::string base_url;
  bool operator==(const OpenAIEmbedderConfig&) const = default;
};

// Which embedder a run builds.
using EmbedderConfig = std::variant<NullEmbedderConfig, OpenAIEmbedderConfig>;

// Debug text of the embedder choice as reports echo it: Null, or
// OpenAI { model: "...", base_url: "..." }.
std::string describe_embedder(const EmbedderConfig& embedder);

// Every tunable number of the program, resolved once per process.
struct Config {
  std::uint64_t chunk_size = 400;
  std::uint64_t chunk_overlap = 40;
  std::uint64_t max_tokens = 1200;
  std::uint64_t min_tokens = 60;
  std::uint64_t top_k = 5;
  float dominant_threshold = 0.3F;
  std::vector<std::string> required_metadata{"product", "region", "version"};
  EmbedderConfig embedder = NullEmbedderConfig{};
  std::string cache_dir = ".quilmot-cache";
  float low_sim_threshold = 0.35F;
  float no_match_threshold = 0.25F;
  std::uint64_t max_retries = 3;
  std::uint64_t retry_backoff_ms = 300;
  std::uint64_t request_timeout_ms = 15000;
  std::uint64_t max_concurrent_requests = 1;  // remote embedder requests in flight at once
  std::uint64_t seed = 42;

  bool operator==(const Config&) const = default;
};

// Defaults, then the TOML file at `path` (default "quilmot.toml"), validated. A file that
// cannot even be stat'ed yields the defaults.
Config load_config(const std::optional<std::filesystem::path>& path);
// Applies --embedder: "null" or "openai" in any case.
void apply_embedder_override(Config& config, std::string_view name);
// Throws the first violated rule.
void validate_config(const Config& config);
// Base address of the remote embedding provider's version-1 API.
std::string default_openai_base();
// The OpenAI embedder with the default model and default_openai_base().
OpenAIEmbedderConfig default_openai_embedder();

}  // namespace korvane::config
