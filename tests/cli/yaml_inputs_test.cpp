// Query files and front matter are YAML and mean what YAML says: escapes of double-quoted
// scalars are the characters they name, written out as UTF-8, a lone CR ends a line just as LF
// and CRLF do, and a repeated key, a second document or a character YAML does not allow makes
// the text no YAML at all rather than a shorter one.

#include <gtest/gtest.h>

#include <string>

#include "harness.hpp"

namespace korvane::testing {
namespace {

TEST(YamlInputs, QueryFileEscapesAreTheCharactersTheyName) {
  TempDir dir;
  dir.write("docs/a.md", "# Refund policy\n\nrefunds take five days\n");
  // Each escape, the text it stands for as the JSON report writes it.
  const struct {
    std::string escape;
    std::string json;
  } cases[] = {
      {R"(\N)", "\xC2\x85"},
      {R"(\_)", "\xC2\xA0"},
      {R"(\L)", "\xE2\x80\xA8"},
      {R"(\P)", "\xE2\x80\xA9"},
      {R"(\x41)", "A"},
      {R"(\xA0)", "\xC2\xA0"},
      {R"(\u00e9)", "\xC3\xA9"},
      {R"(\U0001F600)", "\xF0\x9F\x98\x80"},
      {R"(\e)", R"(\u001b)"},
      {R"(\0)", R"(\u0000)"},
      {R"(\a)", R"(\u0007)"},
      {R"(\v)", R"(\u000b)"},
      {R"(\/)", "/"},
      {"\\ ", " "},
      {"\\\t", R"(\t)"},
      {R"(\")", R"(\")"},
      // An escaped backslash before N is a backslash and an N.
      {R"(\\N)", R"(\\N)"},
  };
  std::string yaml = "queries:\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i);
    yaml += "  - id: \"q" + n + cases[i].escape + "\"\n    query: \"refund" + cases[i].escape +
            "policy " + n + "\"\n";
  }
  dir.write("queries.yaml", yaml);
  const RunResult run =
      run_korvane({"simulate", "docs", "--queries", "queries.yaml", "--json"}, dir.path());
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.status, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i);
    const std::string& json = cases[i].json;
    EXPECT_NE(run.out.find("\"query_id\": \"q" + n + json + "\""), std::string::npos)
        << cases[i].escape;
    EXPECT_NE(run.out.find("\"query_text\": \"refund" + json + "policy " + n + "\""),
              std::string::npos)
        << cases[i].escape;
  }
}

TEST(YamlInputs, ALoneCarriageReturnEndsALineInAQueryFile) {
  TempDir dir;
  dir.write("docs/a.md", "# Refund policy\n\nrefunds take five days\n");
  // The second query folds its two lines into one, as a quoted scalar does at any break.
  dir.write("queries.txt",
            "queries:\r- id: a\r  query: hello\r- id: b\r  query: \"two\r  lines\"\r");
  const RunResult run =
      run_korvane({"simulate", "docs", "--queries", "queries.txt", "--json"}, dir.path());
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\"query_id\": \"a\",\n      \"query_text\": \"hello\""),
            std::string::npos);
  EXPECT_NE(run.out.find("\"query_id\": \"b\",\n      \"query_text\": \"two lines\""),
            std::string::npos);
}

TEST(YamlInputs, FrontMatterKeysSurviveLoneCarriageReturnsAndEscapes) {
  TempDir dir;
  dir.write("quilmot.toml",
            "required_metadata = [\"owner\", \"product\", \"k\\u0085\", \"gone\"]\n");
  dir.write("docs/a.md",
            "---\nowner: ana\rproduct: billing\rk\\N: plain, so not an escape\n---\n"
            "# A\n\nrefunds take five days\n");
  dir.write("docs/b.md",
            "---\r\nowner: bo\r\nproduct: \"shipping\"\r\n\"k\\N\": x\r\n---\r\n"
            "# B\n\nparcels ship in two days\n");
  const RunResult run = run_korvane({"readiness", "docs"}, dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // Only a.md lacks the key k followed by U+0085; neither document has "gone".
  EXPECT_NE(run.out.find("- LOW: 1 docs missing k\xC2\x85\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("- HIGH: 2 docs missing gone\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("missing owner"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("missing product"), std::string::npos) << run.out;
}

TEST(YamlInputs, AQueryFileThatRepeatsAKeyOrHoldsMoreIsRefused) {
  TempDir dir;
  dir.write("docs/a.md", "# Refund policy\n\nrefunds take five days\n");
  const std::string first = "queries:\n  - id: a\n    query: refunds\n";
  const std::string second = "queries:\n  - id: b\n    query: parcels\n";
  const struct {
    std::string file;
    std::string text;
  } cases[] = {
      // Two query files concatenated: the second set would be dropped unseen.
      {"joined.yaml", first + second},
      {"repeated_field.yaml", "queries:\n  - id: a\n    query: hello\n    query: world\n"},
      {"quoted_repeat.yaml", "queries:\n  - id: a\n    query: hello\n    \"query\": world\n"},
      {"two_documents.yaml", first + "---\n" + second},
      {"after_end.yml", first + "...\n" + second},
      {"empty_second.yaml", first + "---\n"},
      // Found by content, so not read as lines either.
      {"joined.txt", first + second},
      {"iso2022.yaml", "queries:\n  - id: a\n    query: '\x1B$B$3$s$K$A$O\x1B(B'\n"},
      {"del.yaml", "queries:\n  - id: a\n    query: x\x7Fy\n"},
  };
  for (const auto& c : cases) {
    dir.write(c.file, c.text);
    const RunResult run = run_korvane({"simulate", "docs", "--queries", c.file}, dir.path());
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_EQ(run.err, "Error: parsing YAML queries in " + c.file + "\n") << c.file;
    EXPECT_EQ(run.out, "") << c.file;
  }
  // One document, ended explicitly, and DEL inside quotes are fine.
  dir.write("ended.yaml", "---\n" + first + "    id_note: \"x\x7Fy\"\n...\n");
  const RunResult run =
      run_korvane({"simulate", "docs", "--queries", "ended.yaml", "--json"}, dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\"query_id\": \"a\""), std::string::npos);
}

// A query file is read from its parser's events when it is plain, through the document tree
// when it uses anchors and aliases: the same query set either way, and a repeated key is
// refused wherever it stands.
TEST(YamlInputs, QueryFilesReadAlikeWithOrWithoutAliases) {
  TempDir dir;
  dir.write("docs/a.md", "# Refund policy\n\nrefunds take five days\n");
  dir.write("docs/b.md", "# Parcels\n\nparcels ship daily\n");
  const std::string plain =
      "version: 2\n"
      "meta: {owner: team, tags: [x, y], nested: [{k: 1}, [2, 3]]}\n"
      "queries:\n"
      "  - query: refund policy\n"
      "    note: {seen: [1, 2]}\n"
      "    id: q1\n"
      "    expect_docs: [a.md, b.md]\n"
      "  - {id: q2, query: \"parcels\", expect_docs: ~}\n"
      "  - id: q3\n"
      "    query: 'five days'\n"
      "    expect_docs:\n"
      "      - b.md\n";
  const std::string aliased =
      "docs: &both [a.md, b.md]\n"
      "queries:\n"
      "  - query: refund policy\n"
      "    id: q1\n"
      "    expect_docs: *both\n"
      "  - {id: q2, query: &p parcels}\n"
      "  - id: q3\n"
      "    query: 'five days'\n"
      "    expect_docs: [b.md]\n";
  dir.write("plain/queries.yaml", plain);
  dir.write("aliased/queries.yaml", aliased);
  const RunResult from_events = run_korvane(
      {"simulate", "../docs", "--queries", "queries.yaml", "--json"}, dir.path() / "plain");
  const RunResult from_tree = run_korvane(
      {"simulate", "../docs", "--queries", "queries.yaml", "--json"}, dir.path() / "aliased");
  ASSERT_EQ(from_events.status, 0) << from_events.err;
  EXPECT_EQ(from_events.out, from_tree.out);
  for (const char* id : {"\"q1\"", "\"q2\"", "\"q3\""}) {
    EXPECT_NE(from_events.out.find(id), std::string::npos) << id;
  }
  EXPECT_NE(from_events.out.find("\"b.md\""), std::string::npos);

  dir.write("nested_repeat.yaml",
            "meta: {owner: a, owner: b}\n" + plain.substr(plain.find("queries:")));
  const RunResult repeated =
      run_korvane({"simulate", "docs", "--queries", "nested_repeat.yaml"}, dir.path());
  EXPECT_EQ(repeated.status, 1);
  EXPECT_EQ(repeated.err, "Error: parsing YAML queries in nested_repeat.yaml\n");
}

TEST(YamlInputs, FrontMatterThatRepeatsAKeyOrHoldsMoreGivesNoMetadata) {
  const struct {
    std::string front_matter;
    bool has_owner;
  } cases[] = {
      {"owner: ana\nowner: bo\n", false},
      {"owner: ana\nparams:\n  x: 1\n  x: 2\n", false},
      {"owner: ana\n...\nproduct: bo\n", false},
      {"owner: 'ana\x1B(B'\n", false},
      {"owner: ana\nnote: x\xC2\x80\n", false},
      {"owner: ana\nnote: 'x\xC2\x80\x7F\xEF\xBF\xBF'\nparams: {x: 1}\nx: 2\n", true},
      {"owner:\tana\n", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("quilmot.toml", "required_metadata = [\"owner\"]\n");
    dir.write("docs/a.md", "---\n" + c.front_matter + "---\n# A\n\nrefunds take five days\n");
    const RunResult run = run_korvane({"readiness", "docs"}, dir.path());
    EXPECT_EQ(run.err, "") << c.front_matter;
    EXPECT_EQ(run.status, 0) << c.front_matter;
    EXPECT_EQ(run.out.find("docs missing owner") == std::string::npos, c.has_owner)
        << c.front_matter << run.out;
  }
}

}  // namespace
}  // namespace korvane::testing
