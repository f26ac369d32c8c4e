// Query files and front matter are YAML and mean what YAML says: escapes of double-quoted
// scalars are the characters they name, written out as UTF-8, and a lone CR ends a line just
// as LF and CRLF do.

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

}  // namespace
}  // namespace korvane::testing
