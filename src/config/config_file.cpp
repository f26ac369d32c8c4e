// Reading quilmot.toml onto the defaults: the keys of the table, then the embedder.

#include <toml++/toml.h>

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "config/config.hpp"
#include "config/config_keys.hpp"
#include "core/error.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"

namespace korvane::config {

namespace {

namespace fs = std::filesystem;

const std::string k_default_file = "quilmot.toml";

// The embedder as the file writes it: the [embedder] table, or the top-level shorthand.
struct RawEmbedder {
  std::optional<EmbedderConfig> table;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> base_url;
};

[[noreturn]] void type_error(std::string_view key, std::string_view expected) {
  throw core::Error(std::string(key) + ": expected " + std::string(expected));
}

// The value of `key` in `table`, if there is one, of the type a field of T takes.
template <class T>
std::optional<T> read(const toml::table& table, std::string_view key);

template <>
std::optional<std::uint64_t> read(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  const auto* integer = node->as_integer();
  if (integer == nullptr || integer->get() < 0) type_error(key, "a non-negative integer");
  return static_cast<std::uint64_t>(integer->get());
}

// Floats keys also take integers; both narrow to 32 bits by rounding to nearest.
template <>
std::optional<float> read(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  if (const auto* real = node->as_floating_point()) return static_cast<float>(real->get());
  if (const auto* integer = node->as_integer()) return static_cast<float>(integer->get());
  type_error(key, "a number");
}

template <>
std::optional<std::string> read(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  const auto* text = node->as_string();
  if (text == nullptr) type_error(key, "a string");
  return text->get();
}

template <>
std::optional<std::vector<std::string>> read(const toml::table& table, std::string_view key) {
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
  const std::optional<std::string> provider = read<std::string>(*table, "provider");
  if (!provider) throw core::Error("embedder: missing provider");
  if (*provider == "null") return NullEmbedderConfig{};
  if (*provider == "openai") {
    std::optional<std::string> model = read<std::string>(*table, "model");
    if (!model) throw core::Error("embedder: missing model");
    std::optional<std::string> base_url = read<std::string>(*table, "base_url");
    return OpenAIEmbedderConfig{*model, base_url.value_or(default_openai_base())};
  }
  throw core::Error("embedder: unknown provider " + *provider);
}

// Every key of the table present in the file replaces its default in `config`; the embedder
// is returned as written, to be resolved once the whole file has been read.
RawEmbedder parse_file(std::string_view text, Config& config) {
  const toml::table root = toml::parse(text);
  for (const Key& key : k_keys) {
    std::visit(
        [&](auto field) {
          using Value = std::remove_reference_t<decltype(config.*field)>;
          if (auto value = read<Value>(root, key.name)) config.*field = std::move(*value);
        },
        key.field);
  }
  // Read even when unused: a top-level model of the wrong type is an error too.
  return {read_embedder_table(root), read<std::string>(root, "provider"),
          read<std::string>(root, "model"), read<std::string>(root, "base_url")};
}

// The [embedder] table wins; else the top-level shorthand; else the null embedder.
EmbedderConfig resolve_embedder(const RawEmbedder& raw) {
  if (raw.table) return *raw.table;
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

}  // namespace

Config load_config(const std::optional<fs::path>& path) {
  const fs::path file = path.value_or(fs::path(k_default_file));
  // Anything that keeps us from even looking at the file means "no configuration".
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return Config{};

  const std::string text = core::read_text_file(file, "reading config " + file.string());
  // The context names the default file even for --config: that is the message users know.
  Config config;
  const RawEmbedder embedder =
      core::with_context("parsing quilmot.toml", [&] { return parse_file(text, config); });
  config.embedder = resolve_embedder(embedder);
  validate_config(config);
  return config;
}

}  // namespace korvane::config
