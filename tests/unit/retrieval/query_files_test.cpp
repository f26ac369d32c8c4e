/*
 * Checks how a query file, or the corpus when no file is given, turns into a list of query specs.
 * YAML is recognised by extension, by content or by a fallback attempt; other text is read line by
 * line, with tabs separating id, query and expected documents. The fixture writes each sample into
 * a temporary directory and loads it with an empty corpus, so results depend on the file alone.
 * Failures are compared by their full message, which names the path as given.
 */
#include "retrieval/query_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace korvane::retrieval {
namespace {

namespace fs = std::filesystem;

// A scratch directory for query files, removed afterwards.
class QueryFilesTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& text) const {
    return temp_.write(name, text);
  }

  std::vector<QuerySpec> load(const std::string& name, const std::string& text) const {
    return load_queries({}, write(name, text));
  }

  // The message the user would see for a failing load.
  std::string error_of(const fs::path& file) const {
    try {
      load_queries({}, file);
    } catch (const core::Error& e) {
      return e.what();
    }
    return "no error";
  }

  korvane::testing::TempDir temp_;
  // Declared after temp_ because it is initialised from it.
  const fs::path dir_ = temp_.path();
};

// Covers three reading rules: an unknown key such as "owner" is ignored, the numeric id 7 becomes
// the text "7", and a missing expect_docs gives an empty list.
constexpr const char* k_yaml_queries =
    "queries:\n"
    "  - id: refunds\n"
    "    query: how do refunds work\n"
    "    expect_docs: [refund.md, billing.md]\n"
    "    owner: ignored\n"
    "  - id: 7\n"
    "    query: shipping times\n";

const std::vector<QuerySpec> k_yaml_specs{
    {"refunds", "how do refunds work", {"refund.md", "billing.md"}},
    {"7", "shipping times", {}},
};

TEST_F(QueryFilesTest, ReadsYamlByExtensionContentOrFallback) {
  // Upper-case extension, leading white space before "queries:", and a .txt file that only
  // the fallback attempt recognises because it opens with a comment.
  EXPECT_EQ(load("queries.YML", k_yaml_queries), k_yaml_specs);
  EXPECT_EQ(load("queries.yaml", k_yaml_queries), k_yaml_specs);
  EXPECT_EQ(load("queries.txt", std::string("\n  \n") + k_yaml_queries), k_yaml_specs);
  EXPECT_EQ(load("queries.txt", std::string("# my set\n") + k_yaml_queries), k_yaml_specs);
}

TEST_F(QueryFilesTest, YamlShapeErrorsNameThePathAsWritten) {
  // The first four parse as YAML but have the wrong shape, and "broken.yaml" does not parse at
  // all; all of them must yield the same message, without falling back to plain lines.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"no_id.yaml", "queries:\n  - query: refunds\n"},
      {"no_query.yml", "queries:\n  - id: a\n"},
      {"no_queries.yaml", "other: 1\n"},
      {"docs_not_list.yaml", "queries:\n  - id: a\n    query: b\n    expect_docs: x\n"},
      {"broken.yaml", "queries: [\n"},
      // Detected by content, so no line fallback either.
      {"by_content.txt", "queries:\n  - id: a\n"},
  };
  for (const auto& [name, text] : cases) {
    const fs::path file = write(name, text);
    EXPECT_EQ(error_of(file), "parsing YAML queries in " + file.string()) << name;
  }
}

TEST_F(QueryFilesTest, AliasesExpandUpToABoundOnTheFileSize) {
  // Shared lists are fine while the set stays within 64 times the file (at least 16 KiB).
  const std::string shared =
      "docs: &d [refund.md, billing.md]\nqueries:\n"
      "  - {id: a, query: refunds, expect_docs: *d}\n"
      "  - {id: b, query: billing, expect_docs: *d}\n";
  // The file is only 132 bytes, and 64 times that is 8,448, so the 16 KiB minimum is the bound
  // that applies here.
  EXPECT_EQ(load("shared.yaml", shared),
            (std::vector<QuerySpec>{{"a", "refunds", {"refund.md", "billing.md"}},
                                    {"b", "billing", {"refund.md", "billing.md"}}}));
  // 100 names of 1,000 bytes under 20 queries: about 2 MB from a 2 KB file.
  std::string bomb = "n: &n " + std::string(1000, 'x') + "\nl: &l [*n";
  // Starts at 1 because the list already holds one alias, which makes 100 in all. Expanded, that
  // is 100 x 1,000 bytes x 20 queries, against a bound of roughly 137 KB for this file.
  for (int i = 1; i < 100; ++i) bomb += ",*n";
  bomb += "]\nqueries:\n";
  for (int i = 0; i < 20; ++i)
    bomb += "  - {id: q" + std::to_string(i) + ", query: x, expect_docs: *l}\n";
  const fs::path file = write("bomb.yaml", bomb);
  EXPECT_EQ(error_of(file), "queries file " + file.string() +
                                " expands past 64 times its size through YAML aliases");
}

TEST_F(QueryFilesTest, UnreadableFilesFailWithReadingContext) {
  const fs::path missing = dir_ / "missing.yaml";
  EXPECT_EQ(error_of(missing), "reading queries file " + missing.string());
  // The byte 0xE9 followed by a newline is not valid UTF-8, so the file exists but still fails at
  // the reading stage.
  const fs::path latin1 = write("latin1.txt", "caf\xe9\n");
  EXPECT_EQ(error_of(latin1), "reading queries file " + latin1.string());
}

TEST_F(QueryFilesTest, PlainLinesAreNumberedSkippingCommentsAndBlanks) {
  // Skipped lines use up no number: "third" stands on the fifth line but becomes q3. The second
  // query also loses its outer spaces and the carriage return.
  const auto specs = load("plain.txt", "first question\n# comment\n\n  second one  \r\nthird\n");
  const std::vector<QuerySpec> expected{
      {"q1", "first question", {}}, {"q2", "second one", {}}, {"q3", "third", {}}};
  EXPECT_EQ(specs, expected);
  // A text that YAML reads as a mapping without `queries` still falls back to lines.
  EXPECT_EQ(load("colon.txt", "note: what is this\n"),
            (std::vector<QuerySpec>{{"q1", "note: what is this", {}}}));
  EXPECT_TRUE(load("empty.txt", "\n# only a comment\n").empty());
}

TEST_F(QueryFilesTest, StructuredLinesSplitAtTabs) {
  const auto specs = load("structured.txt",
                          "faq\thow do refunds work\trefund-policy , billing\n"
                          "plain question\n"
                          "two\tfields only\n"
                          "four\tfields\ta.md\tb.md\n"
                          "blank\t\tdocs.md\n"
                          "\tlead\ttabbed query\n"
                          "commas\tq\t,a.md,, b.md ,\n");
  // The plain line becomes q2 because the structured line before it counts too, though it carries
  // its own id. Only the first two tabs split, so a third stays inside the document name, and
  // commas separate documents with empty entries dropped. An empty middle field is kept as an
  // empty query, while a leading tab is trimmed and does not produce an empty id.
  const std::vector<QuerySpec> expected{
      {"faq", "how do refunds work", {"refund-policy", "billing"}},
      {"q2", "plain question", {}},
      {"two", "fields only", {}},
      {"four", "fields", {"a.md\tb.md"}},
      {"blank", "", {"docs.md"}},
      {"lead", "tabbed query", {}},
      {"commas", "q", {"a.md", "b.md"}},
  };
  EXPECT_EQ(specs, expected);
}

TEST(DerivedQueries, FirstSixteenDocumentsByTitleOrId) {
  chunker::Corpus corpus;
  for (int i = 0; i < 20; ++i) {
    loader::Document doc;
    doc.id = "doc" + std::to_string(i) + ".md";
    // Only even documents get a title, so odd ones must use their id as the query text; entries 0
    // and 15 below check one of each.
    if (i % 2 == 0) doc.title = "Title " + std::to_string(i);
    corpus.documents.push_back(doc);
  }
  const auto specs = load_queries(corpus, std::nullopt);
  ASSERT_EQ(specs.size(), 16U);
  EXPECT_EQ(specs[0], (QuerySpec{"auto_0", "Title 0", {"doc0.md"}}));
  EXPECT_EQ(specs[15], (QuerySpec{"auto_15", "doc15.md", {"doc15.md"}}));
  // With neither documents nor a file the result is an empty list, not an error.
  EXPECT_TRUE(load_queries({}, std::nullopt).empty());
}

}  // namespace
}  // namespace korvane::retrieval
