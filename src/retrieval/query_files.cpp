#include "retrieval/query_files.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <string_view>
#include <unordered_set>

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

  std::string take(const std::string& scalar) {
    const std::size_t cost = scalar.size() + k_string_cost;
    if (cost > left_) {
      throw ExpansionError(
          fmt::format("queries file {} expands past {} times its size through YAML aliases", shown_,
                      k_expansion_factor));
    }
    left_ -= cost;
    return scalar;
  }

 private:
  std::size_t left_;
  const std::string& shown_;
};

std::string required_string(const YAML::Node& entry, const char* key, ExpansionBudget& budget) {
  const YAML::Node value = entry[key];
  if (!value || !value.IsScalar()) throw core::Error(std::string("missing string field ") + key);
  return budget.take(value.Scalar());
}

// The query set of a plain QueriesFile, built straight from its events: {queries: [{id, query,
// expect_docs?}, ...]} with string fields, the other keys of any shape, and no anchors or
// aliases. It holds no document tree, which for a large query set is many times the size of
// the file. Anything else gives up (NotPlain), and the file is read through the tree, which
// tells what is wrong or reads what this does not.
class PlainQueriesReader : public YAML::EventHandler {
 public:
  struct NotPlain {};

  explicit PlainQueriesReader(ExpansionBudget& budget) : budget_(budget) {}

  // The query set, once the whole document was read.
  std::vector<QuerySpec> take_specs() {
    if (!found_queries_ || !open_.empty()) throw NotPlain();
    return std::move(specs_);
  }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { node(Kind::Null, anchor, {}); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override { throw NotPlain(); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                const std::string& value) override {
    node(Kind::Scalar, anchor, value);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    node(Kind::Sequence, anchor, {});
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    node(Kind::Map, anchor, {});
  }
  void OnMapEnd() override { close(); }

 private:
  enum class Kind { Null, Scalar, Sequence, Map };
  // What an open collection is: the root mapping, the queries sequence, one query, its
  // expected documents, or a collection under any other key, read only for its keys.
  enum class Role { Root, Queries, Query, ExpectDocs, Other };
  struct Open {
    Role role = Role::Other;
    bool is_map = false;
    bool at_key = true;  // a mapping waits for a key, else for that key's value
    std::string key;     // the key whose value comes next
    std::unordered_set<std::string> keys;
    bool has_id = false;
    bool has_query = false;
  };

  // One node: a key or value of the innermost mapping, or an item of its sequence.
  void node(Kind kind, YAML::anchor_t anchor, const std::string& value) {
    if (anchor != 0) throw NotPlain();
    if (open_.empty()) {
      if (kind != Kind::Map) throw NotPlain();
      return open(Role::Root, true);
    }
    Open& parent = open_.back();
    if (parent.is_map && parent.at_key) {
      // A repeated key is an error the tree reports; keys that are not strings are rare.
      if (kind != Kind::Scalar || !parent.keys.insert(value).second) throw NotPlain();
      parent.key = value;
      parent.at_key = false;
      return;
    }
    const std::string_view key = parent.key;
    if (parent.is_map) parent.at_key = true;
    switch (parent.role) {
      case Role::Root:
        if (key == "queries") {
          if (kind != Kind::Sequence) throw NotPlain();
          found_queries_ = true;
          return open(Role::Queries, false);
        }
        return other(kind);
      case Role::Queries:
        if (kind != Kind::Map) throw NotPlain();
        specs_.emplace_back();
        return open(Role::Query, true);
      case Role::Query:
        if (key == "id" || key == "query") {
          if (kind != Kind::Scalar) throw NotPlain();
          const bool is_id = key == "id";
          (is_id ? parent.has_id : parent.has_query) = true;
          (is_id ? specs_.back().id : specs_.back().query) = budget_.take(value);
          return;
        }
        if (key == "expect_docs") {
          if (kind == Kind::Null) return;
          if (kind != Kind::Sequence) throw NotPlain();
          return open(Role::ExpectDocs, false);
        }
        return other(kind);
      case Role::ExpectDocs:
        if (kind != Kind::Scalar) throw NotPlain();
        specs_.back().expect_docs.push_back(budget_.take(value));
        return;
      case Role::Other: return other(kind);
    }
  }

  // A value of no interest: only the keys of a collection are looked at.
  void other(Kind kind) {
    if (kind == Kind::Map || kind == Kind::Sequence) open(Role::Other, kind == Kind::Map);
  }

  void open(Role role, bool is_map) {
    Open& opened = open_.emplace_back();
    opened.role = role;
    opened.is_map = is_map;
  }

  void close() {
    const Open closed = std::move(open_.back());
    open_.pop_back();
    if (closed.role == Role::Query && (!closed.has_id || !closed.has_query)) throw NotPlain();
  }

  ExpansionBudget& budget_;
  std::vector<Open> open_;
  std::vector<QuerySpec> specs_;
  bool found_queries_ = false;
};

// The QueriesFile shape: {queries: [{id, query, expect_docs?}, ...]}. Throws on any
// parse or shape error, and ExpansionError when aliases blow the query set up.
std::vector<QuerySpec> parse_queries_yaml(const std::string& text, const std::string& shown) {
  try {
    ExpansionBudget budget(text.size(), shown);
    PlainQueriesReader reader(budget);
    if (loader::read_yaml_events(text, reader)) return reader.take_specs();
  } catch (...) {
    // Read through the tree below, which says what is wrong or reads what is not plain.
  }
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
        query_spec.expect_docs.push_back(budget.take(doc.Scalar()));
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
