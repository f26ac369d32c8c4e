#include "retrieval/query_files.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "core/error.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"
#include "loader/yaml_text.hpp"

namespace korvane::retrieval {

namespace {

constexpr std::size_t k_derived_query_limit = 16;

std::vector<QuerySpec> derived_queries(const chunker::Corpus& corpus) {
  std::vector<QuerySpec> specs;
  const std::size_t count = std::min(corpus.documents.size(), k_derived_query_limit);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& doc = corpus.documents[i];
    specs.push_back({"auto_" + std::to_string(i), doc.title.value_or(doc.id), {doc.id}});
  }
  return specs;
}

bool looks_like_yaml(const std::filesystem::path& path, std::string_view text) {
  const std::string ext = path.extension().string();
  std::string name;
  if (!ext.empty()) core::ascii_lower_into(std::string_view(ext).substr(1), name);
  if (name == "yml" || name == "yaml") return true;
  return core::trim_start(text).starts_with("queries:");
}

std::string required_string(const YAML::Node& entry, const char* key) {
  const YAML::Node value = entry[key];
  if (!value || !value.IsScalar()) throw core::Error(std::string("missing string field ") + key);
  return value.as<std::string>();
}

// The QueriesFile shape: {queries: [{id, query, expect_docs?}, ...]}. Throws on any
// parse or shape error.
std::vector<QuerySpec> parse_queries_yaml(const std::string& text) {
  const YAML::Node root = loader::load_yaml(text);
  if (!root.IsMap()) throw core::Error("expected a mapping with key queries");
  const YAML::Node queries = root["queries"];
  if (!queries || !queries.IsSequence()) throw core::Error("queries must be a sequence");
  std::vector<QuerySpec> specs;
  for (const auto& entry : queries) {
    if (!entry.IsMap()) throw core::Error("each query must be a mapping");
    QuerySpec query_spec{required_string(entry, "id"), required_string(entry, "query"), {}};
    const YAML::Node docs = entry["expect_docs"];
    if (docs && !docs.IsNull()) {
      if (!docs.IsSequence()) throw core::Error("expect_docs must be a sequence");
      for (const auto& doc : docs) {
        if (!doc.IsScalar()) throw core::Error("expect_docs entries must be strings");
        query_spec.expect_docs.push_back(doc.as<std::string>());
      }
    }
    specs.push_back(std::move(query_spec));
  }
  return specs;
}

// Plain lines ("q{n}" ids) and TAB-separated "id, query, doc1,doc2" lines.
std::vector<QuerySpec> parse_query_lines(std::string_view text) {
  std::vector<QuerySpec> specs;
  std::size_t number = 0;
  for (const std::string_view raw : core::lines(text)) {
    const std::string_view line = core::trim(raw);
    if (line.empty() || line.front() == '#') continue;
    ++number;
    const std::size_t first_tab = line.find('\t');
    if (first_tab == std::string_view::npos) {
      specs.push_back({"q" + std::to_string(number), std::string(line), {}});
      continue;
    }
    const std::string_view rest = line.substr(first_tab + 1);
    const std::size_t second_tab = rest.find('\t');
    QuerySpec query_spec{std::string(core::trim(line.substr(0, first_tab))),
                         std::string(core::trim(rest.substr(0, second_tab))),
                         {}};
    if (second_tab != std::string_view::npos) {
      std::string_view docs = rest.substr(second_tab + 1);
      while (true) {
        const std::size_t comma = docs.find(',');
        const std::string_view doc = core::trim(docs.substr(0, comma));
        if (!doc.empty()) query_spec.expect_docs.emplace_back(doc);
        if (comma == std::string_view::npos) break;
        docs.remove_prefix(comma + 1);
      }
    }
    specs.push_back(std::move(query_spec));
  }
  return specs;
}

}  // namespace

std::vector<QuerySpec> load_queries(const chunker::Corpus& corpus,
                                    const std::optional<std::filesystem::path>& path) {
  if (!path) return derived_queries(corpus);
  const std::string shown = path->string();
  const std::string text = core::read_text_file(*path, "reading queries file " + shown);
  if (looks_like_yaml(*path, text)) {
    return core::with_context("parsing YAML queries in " + shown,
                              [&] { return parse_queries_yaml(text); });
  }
  // Any other file may still be a QueriesFile; if not, it is read line by line.
  try {
    return parse_queries_yaml(text);
  } catch (const std::exception&) {
    return parse_query_lines(text);
  }
}

}  // namespace korvane::retrieval
