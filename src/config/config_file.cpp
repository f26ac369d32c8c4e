// Reading quilmot.toml: the file's own record, then its resolution onto the defaults.

#include <toml++/toml.h>

#include <filesystem>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "core/error.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"

namespace korvane::config {

namespace {

namespace fs = std::filesystem;

const std::string k_default_file = "quilmot.toml";

// The file as written: every key optional, each checked for its type.
struct RawConfig {
  std::optional<std::uint64_t> chunk_size;
  std::optional<std::uint64_t> chunk_overlap;
  std::optional<std::uint64_t> max_tokens;
  std::optional<std::uint64_t> min_tokens;
  std::optional<std::uint64_t> top_k;
  std::optional<float> dominant_threshold;
  std::optional<std::vector<std::string>> required_metadata;
  std::optional<EmbedderConfig> embedder;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> base_url;
  std::optional<std::string> cache_dir;
  std::optional<float> low_sim_threshold;
  std::optional<float> no_match_threshold;
  std::optional<std::uint64_t> max_retries;
  std::optional<std::uint64_t> retry_backoff_ms;
  std::optional<std::uint64_t> request_timeout_ms;
  std::optional<std::uint64_t> max_concurrent_requests;
  std::optional<std::uint64_t> seed;
};

[[noreturn]] void type_error(std::string_view key, std::string_view expected) {
  throw core::Error(std::string(key) + ": expected " + std::string(expected));
}

std::optional<std::uint64_t> read_unsigned(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  const auto* integer = node->as_integer();
  if (integer == nullptr || integer->get() < 0) type_error(key, "a non-negative integer");
  return static_cast<std::uint64_t>(integer->get());
}

// Floats keys also take integers; both narrow to 32 bits by rounding to nearest.
std::optional<float> read_float(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  if (const auto* real = node->as_floating_point()) return static_cast<float>(real->get());
  if (const auto* integer = node->as_integer()) return static_cast<float>(integer->get());
  type_error(key, "a number");
}

std::optional<std::string> read_string(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  const auto* text = node->as_string();
  if (text == nullptr) type_error(key, "a string");
  return text->get();
}

std::optional<std::vector<std::string>> read_strings(const toml::table& table,
                                                     std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  const auto* array = node->as_array();
  if (array == nullptr) type_error(key, "an array of strings");
  std::vector<std::string> items;
  for (const toml::node& item : *array) {
    const auto* text = item.as_string();
    if (text == nullptr) type_error(key, "an array of strings");
    items.push_back(text->get());
  }
  return items;
}

// The [embedder] table, tagged by its `provider` key written exactly "null" or "openai".
std::optional<EmbedderConfig> read_embedder_table(const toml::table& root) {
  const toml::node* node = root.get("embedder");
  if (node == nullptr) return std::nullopt;
  const auto* table = node->as_table();
  if (table == nullptr) type_error("embedder", "a table");
  const std::optional<std::string> provider = read_string(*table, "provider");
  if (!provider) throw core::Error("embedder: missing provider");
  if (*provider == "null") return NullEmbedderConfig{};
  if (*provider == "openai") {
    std::optional<std::string> model = read_string(*table, "model");
    if (!model) throw core::Error("embedder: missing model");
    std::optional<std::string> base_url = read_string(*table, "base_url");
    return OpenAIEmbedderConfig{*model, base_url.value_or(default_openai_base())};
  }
  throw core::Error("embedder: unknown provider " + *provider);
}

RawConfig parse_raw(std::string_view text) {
  const toml::table root = toml::parse(text);
  RawConfig raw;
  raw.chunk_size = read_unsigned(root, "chunk_size");
  raw.chunk_overlap = read_unsigned(root, "chunk_overlap");
  raw.max_tokens = read_unsigned(root, "max_tokens");
  raw.min_tokens = read_unsigned(root, "min_tokens");
  raw.top_k = read_unsigned(root, "top_k");
  raw.dominant_threshold = read_float(root, "dominant_threshold");
  raw.required_metadata = read_strings(root, "required_metadata");
  raw.embedder = read_embedder_table(root);
  raw.provider = read_string(root, "provider");
  raw.model = read_string(root, "model");
  raw.base_url = read_string(root, "base_url");
  raw.cache_dir = read_string(root, "cache_dir");
  raw.low_sim_threshold = read_float(root, "low_sim_threshold");
  raw.no_match_threshold = read_float(root, "no_match_threshold");
  raw.max_retries = read_unsigned(root, "max_retries");
  raw.retry_backoff_ms = read_unsigned(root, "retry_backoff_ms");
  raw.request_timeout_ms = read_unsigned(root, "request_timeout_ms");
  raw.max_concurrent_requests = read_unsigned(root, "max_concurrent_requests");
  raw.seed = read_unsigned(root, "seed");
  return raw;
}

// The [embedder] table wins; else the top-level shorthand; else the null embedder.
EmbedderConfig resolve_embedder(const RawConfig& raw) {
  if (raw.embedder) return *raw.embedder;
  if (!raw.provider) return NullEmbedderConfig{};
  const std::string provider = core::to_lower(*raw.provider);
  if (provider == "null") return NullEmbedderConfig{};
  if (provider == "openai") {
    OpenAIEmbedderConfig openai = default_openai_embedder();
    if (raw.model) openai.model = *raw.model;
    if (raw.base_url) openai.base_url = *raw.base_url;
    return openai;
  }
  throw core::Error("unknown provider in config: " + provider);
}

template <class T>
void take(T& field, const std::optional<T>& value) {
  if (value) field = *value;
}

}  // namespace

Config load_config(const std::optional<fs::path>& path) {
  const fs::path file = path.value_or(fs::path(k_default_file));
  // Anything that keeps us from even looking at the file means "no configuration".
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return Config{};

  const std::string text = core::read_text_file(file, "reading config " + file.string());
  // The context names the default file even for --config: that is the message users know.
  const RawConfig raw = core::with_context("parsing quilmot.toml", [&] { return parse_raw(text); });

  Config config;
  take(config.chunk_size, raw.chunk_size);
  take(config.chunk_overlap, raw.chunk_overlap);
  take(config.max_tokens, raw.max_tokens);
  take(config.min_tokens, raw.min_tokens);
  take(config.top_k, raw.top_k);
  take(config.dominant_threshold, raw.dominant_threshold);
  take(config.required_metadata, raw.required_metadata);
  config.embedder = resolve_embedder(raw);
  take(config.cache_dir, raw.cache_dir);
  take(config.low_sim_threshold, raw.low_sim_threshold);
  take(config.no_match_threshold, raw.no_match_threshold);
  take(config.max_retries, raw.max_retries);
  take(config.retry_backoff_ms, raw.retry_backoff_ms);
  take(config.request_timeout_ms, raw.request_timeout_ms);
  take(config.max_concurrent_requests, raw.max_concurrent_requests);
  take(config.seed, raw.seed);
  validate_config(config);
  return config;
}

}  // namespace korvane::config
