#include "retrieval/query_files.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstddef>
#include <new>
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

// YAML aliases let a few bytes name a long list or text as often as one likes; the query set
// they expand to is bounded by a multiple of the file's size (small files get some room).
constexpr std::size_t k_expansion_factor = 64;
constexpr std::size_t k_expansion_floor = 16 * 1024;
// What one string of the query set costs besides its bytes, so that many empty ones count.
constexpr std::size_t k_string_cost = sizeof(std::string);

// The query set a file expands to is larger than the file warrants.
class ExpansionError : public core::Error {
 public:
  using core::Error::Error;
};

// Counts the bytes of the query set against its bound as its strings are taken.
class ExpansionBudget {
 public:
  ExpansionBudget(std::size_t file_size, const std::string& shown)
      : left_(std::max(file_size, k_expansion_floor) * k_expansion_factor), shown_(shown) {}

  std::string take(const YAML::Node& scalar) {
    const std::size_t cost = scalar.Scalar().size() + k_string_cost;
    if (cost > left_) {
      throw ExpansionError(
          fmt::format("queries file {} expands past {} times its size through YAML aliases", shown_,
                      k_expansion_factor));
    }
    left_ -= cost;
    return scalar.Scalar();
  }

 private:
  std::size_t left_;
  const std::string& shown_;
};

std::string required_string(const YAML::Node& entry, const char* key, ExpansionBudget& budget) {
  const YAML::Node value = entry[key];
  if (!value || !value.IsScalar()) throw core::Error(std::string("missing string field ") + key);
  return budget.take(value);
}

// The QueriesFile shape: {queries: [{id, query, expect_docs?}, ...]}. Throws on any
// parse or shape error, and ExpansionError when aliases blow the query set up.
std::vector<QuerySpec> parse_queries_yaml(const std::string& text, const std::string& shown) {
  ExpansionBudget budget(text.size(), shown);
  const YAML::Node root = loader::load_yaml(text);
  if (!root.IsMap()) throw core::Error("expected a mapping with key queries");
  const YAML::Node queries = root["queries"];
  if (!queries || !queries.IsSequence()) throw core::Error("queries must be a sequence");
  std::vector<QuerySpec> specs;
  for (const auto& entry : queries) {
    if (!entry.IsMap()) throw core::Error("each query must be a mapping");
    QuerySpec query_spec{
        required_string(entry, "id", budget), required_string(entry, "query", budget), {}};
    const YAML::Node docs = entry["expect_docs"];
    if (docs && !docs.IsNull()) {
      if (!docs.IsSequence()) throw core::Error("expect_docs must be a sequence");
      for (const auto& doc : docs) {
        if (!doc.IsScalar()) throw core::Error("expect_docs entries must be strings");
        query_spec.expect_docs.push_back(budget.take(doc));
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
    try {
      return parse_queries_yaml(text, shown);
    } catch (const ExpansionError&) {
      throw;  // says what is wrong with the file itself
    } catch (...) {
      core::rethrow_with_context("parsing YAML queries in " + shown);
    }
  }
  // Any other file may still be a QueriesFile; if not, it is read line by line.
  try {
    return parse_queries_yaml(text, shown);
  } catch (const ExpansionError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;  // not a sign that the file is no YAML
  } catch (const std::exception&) {
    return parse_query_lines(text);
  }
}

}  // namespace korvane::retrieval
