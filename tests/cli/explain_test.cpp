/*
 * Runs the explain command of the built binary and checks what a user gets from it: standard
 * output, standard error, exit status and the files left behind. explain_args() builds the command
 * line over a shared fixture and run_korvane() starts it in a new TempDir, so relative paths such
 * as out and .quilmot-cache land there and no test meets the cache of another. Whole reports are
 * compared with golden files, narrower rules with text fragments. Taken together the tests fix an
 * order: cache and embedder errors come before the JSON file, and the JSON file before the HTML
 * page and the text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "support/golden.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Six one-chunk documents (one with an apostrophe in its name) and top_k 10; the scores in
// the expected outputs were checked against an independent computation.
fs::path fixture() { return fixtures_dir() / "query_inspection"; }

// `extra` lands after the query, behind the subcommand. A test that wants an option ahead of the
// subcommand has to put it in front of the result itself, as the failure cases do.
std::vector<std::string> explain_args(const std::string& query, std::vector<std::string> extra) {
  std::vector<std::string> args{"--config", (fixture() / "quilmot.toml").string(),
                                "explain",  (fixture() / "docs").string(),
                                "--query",  query};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(ExplainCommand, TextJsonAndHtml) {
  TempDir dir;
  const RunResult run =
      run_korvane(explain_args("refund policy", {"--artifacts-dir", "out"}), dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, fixture() / "expected_explain.txt");
  expect_matches_golden(read_text(dir.path() / "out" / "explain.json"),
                        fixture() / "expected_explain.json");
  expect_matches_golden(read_text(dir.path() / "out" / "explain.html"),
                        fixture() / "expected_explain.html");
}

// Equal content alone would not show a rewrite, since the same bytes could be written again. The
// inode reveals a new file renamed into place, and the modification time reveals a write to the
// existing one.
TEST(ExplainCommand, SecondRunReusesTheCacheWithoutRewritingIt) {
  TempDir dir;
  const fs::path cache = dir.path() / ".quilmot-cache" / "embeddings.json";
  const RunResult first = run_korvane(explain_args("refund policy", {}), dir.path());
  ASSERT_EQ(first.status, 0);
  struct stat before {};
  ASSERT_EQ(::stat(cache.c_str(), &before), 0);
  const std::string content = read_text(cache);
  // The cache is compact JSON: no space or newline anywhere, not even at its end.
  EXPECT_EQ(content.find_first_of(" \n"), std::string::npos);

  const RunResult second = run_korvane(explain_args("refund policy", {}), dir.path());
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, first.out);
  struct stat after {};
  ASSERT_EQ(::stat(cache.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(read_text(cache), content);
  EXPECT_FALSE(fs::exists(dir.path() / ".quilmot-cache" / "embeddings.tmp"));
}

// Both bad caches give the same message, though the first is cut off mid-array and the second is
// valid JSON with a null where the cache cannot take one. The key case does not depend on the
// machine, because run_korvane() drops an inherited OPENAI_API_KEY.
TEST(ExplainCommand, CacheAndEmbedderFailures) {
  struct Case {
    std::string name;
    std::string cache_file;  // written to .quilmot-cache/embeddings.json when not empty
    std::vector<std::string> options;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"malformed cache", "{\"k\": [1, ", {}, "Error: parsing embedding cache json\n"},
      {"null element", "{\"k\":[null]}", {}, "Error: parsing embedding cache json\n"},
      {"openai without key",
       "",
       {"--embedder", "openai"},
       "Error: OPENAI_API_KEY not set for openai embedder\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.cache_file.empty()) dir.write(".quilmot-cache/embeddings.json", c.cache_file);
    // The case's options go in front of everything, so these are also read ahead of the
    // subcommand.
    std::vector<std::string> args = c.options;
    for (const std::string& arg : explain_args("refund policy", {"--artifacts-dir", "out"})) {
      args.push_back(arg);
    }
    const RunResult run = run_korvane(args, dir.path());
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    // The run asked for artifacts, so a missing explain.json shows that it stopped before the
    // reports.
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "explain.json")) << c.name;
  }
}

// A regular file in the directory's place makes the write fail even for root, whom permission bits
// would not stop.
TEST(ExplainCommand, UnwritableCacheIsOnlyAWarning) {
  TempDir dir;
  dir.write("blocker", "a regular file where the cache directory would go");
  const RunResult run =
      run_korvane(explain_args("refund policy", {"--cache-dir", "blocker"}), dir.path());
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, fixture() / "expected_explain.txt");
  // rfind with position 0 matches only at the start, so this is a prefix check. What follows the
  // prefix is left open, but the next two checks hold it to a single line: one newline, and that
  // one last.
  EXPECT_EQ(run.err.rfind("warning: embedding cache persist failed: ", 0), 0U) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  EXPECT_EQ(run.err.back(), '\n');
}

// One query goes through three outputs with different rules: HTML escapes all five special
// characters, JSON escapes only the double quotes and keeps < and &, and the text report prints
// the query as typed.
TEST(ExplainCommand, HtmlEscapesQueryAndIdsOnly) {
  TempDir dir;
  const std::string query = "<b>refund</b> & \"policy\" it's";
  const RunResult run =
      run_korvane(explain_args(query, {"--json-out", "j/report.json", "--html-out", "h/page.html"}),
                  dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = read_text(dir.path() / "h" / "page.html");
  EXPECT_NE(html.find("<strong>Query:</strong> &lt;b&gt;refund&lt;/b&gt; &amp; &quot;policy&quot; "
                      "it&#39;s</p>"),
            std::string::npos);
  // The fixture document with an apostrophe in its name shows that ids are escaped in both the
  // chunk and the document column.
  EXPECT_NE(html.find("<code>it&#39;s-faq.md#0</code></td><td><code>it&#39;s-faq.md</code>"),
            std::string::npos);
  EXPECT_EQ(html.find('\n'), std::string::npos);
  EXPECT_NE(read_text(dir.path() / "j" / "report.json")
                .find("\"query\": \"<b>refund</b> & \\\"policy\\\" it's\""),
            std::string::npos);
  EXPECT_NE(run.out.find("Query: " + query + "\n\n"), std::string::npos);
}

// An explicit --json-out replaces the artifacts directory for the JSON alone; the HTML page still
// goes to arts.
TEST(ExplainCommand, JsonOutAndArtifactsDirRouteSeparately) {
  TempDir dir;
  const RunResult run = run_korvane(
      explain_args("refund policy", {"--json-out", "mine.json", "--artifacts-dir", "arts"}),
      dir.path());
  ASSERT_EQ(run.status, 0);
  expect_matches_golden(read_text(dir.path() / "mine.json"), fixture() / "expected_explain.json");
  EXPECT_FALSE(fs::exists(dir.path() / "arts" / "explain.json"));
  expect_matches_golden(read_text(dir.path() / "arts" / "explain.html"),
                        fixture() / "expected_explain.html");
}

// The parent of r.json is a regular file, so creating the report fails with "Not a directory". The
// empty output and absent page show that nothing later ran.
TEST(ExplainCommand, JsonWriteFailureStopsBeforeHtmlAndText) {
  TempDir dir;
  dir.write("blocker", "a regular file where a directory would go");
  const RunResult run = run_korvane(
      explain_args("refund policy", {"--json-out", "blocker/r.json", "--artifacts-dir", "arts"}),
      dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: Not a directory\n");
  EXPECT_FALSE(fs::exists(dir.path() / "arts" / "explain.html"));
}

// A document with no text gives no chunks: nothing to rank, nothing to cache.
TEST(ExplainCommand, EmptyCorpus) {
  TempDir dir;
  dir.write("docs/empty.md", "");
  const RunResult run =
      run_korvane({"explain", "docs", "--query", "anything", "--artifacts-dir", "out"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // The comparison is exact, so the report has to end after the query, with no heading for an
  // empty ranking.
  EXPECT_EQ(run.out, "Retrieval Explanation\n=====================\n\nQuery: anything\n\n");
  const std::string json = read_text(dir.path() / "out" / "explain.json");
  EXPECT_NE(json.find("\"report\": []"), std::string::npos);
  const std::string html = read_text(dir.path() / "out" / "explain.html");
  EXPECT_NE(html.find("<th>Tokens</th></tr></thead><tbody></tbody></table></body></html>"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / ".quilmot-cache"));
}

}  // namespace
}  // namespace korvane::testing
