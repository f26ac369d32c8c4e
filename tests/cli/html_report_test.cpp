// The audit page of --html-report through the binary: what it names and marks, the escaping of
// every text a corpus or query file brings, and its place before the gates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// The corpus and queries are those of the simulate fixture; the readiness test pairs them with a
// config from another fixture folder.
fs::path docs() { return fixtures_dir() / "simulate_report" / "docs"; }
fs::path queries() { return fixtures_dir() / "simulate_report" / "queries.yaml"; }
// required_metadata product and region, top_k 3.
fs::path readiness_config() { return fixtures_dir() / "readiness_report" / "quilmot.toml"; }

// Lets one search for "<script" catch any mix of upper and lower case. The lambda takes unsigned
// char because tolower is undefined for negative values, which a plain char can hold in UTF-8
// text.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Each part is searched for on its own, so their order on the page is not checked, and one missing
// part does not hide the next.
void expect_contains(const std::string& page, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    EXPECT_NE(page.find(part), std::string::npos) << "missing: " << part;
  }
}

TEST(HtmlReport, ReadinessPageNamesSubjectsAndThresholdsAndLeavesTheReportsAlone) {
  TempDir dir;
  // The same arguments run twice, with and without the page, so that any difference on standard
  // output can come only from --html-report.
  const std::vector<std::string> args{
      "--config",  readiness_config().string(), "readiness", docs().string(),
      "--queries", queries().string(),          "--json"};
  std::vector<std::string> with_page = args;
  with_page.insert(with_page.end(), {"--html-report", "out/readiness.html"});
  const RunResult plain = run_korvane(args, dir.path());
  const RunResult paged = run_korvane(with_page, dir.path());
  ASSERT_EQ(paged.status, 0) << paged.err;
  EXPECT_EQ(paged.err, "");
  // The page gathers ids, but the JSON on stdout stays as it is without --details.
  EXPECT_EQ(paged.out, plain.out);

  const std::string page = read_text(dir.path() / "out" / "readiness.html");
  // The fragments include the markup around a value, which ties a number to its finding or row.
  // The three bands do not overlap: 0.35 and above is good, 0.25 up to 0.35 is weak, and anything
  // lower is no match. Their counts, 5 + 1 + 1, cover the seven queries once each.
  expect_contains(
      page, {
                "<!doctype html>",
                "content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\"",
                // Every finding with its subjects: three documents lack product, all five region.
                "data-code=\"MISSING_METADATA\"",
                "<ul class=\"ids\" data-key=\"doc_ids\" data-count=\"3\"><li>notes.txt</li>"
                "<li>refund.md</li><li>shipping.txt</li></ul>",
                "data-key=\"doc_ids\" data-count=\"5\"",
                "data-code=\"EXPECTATION_MISS\"",
                "<ul class=\"ids\" data-key=\"query_ids\" data-count=\"1\"><li>warranty",
                // The three charts with their thresholds.
                "id=\"chunk-tokens\"",
                "min_tokens 60",
                "max_tokens 1200 (off scale)",
                "id=\"top1-scores\"",
                "no match &lt; 0.25",
                "weak &lt; 0.35",
                "id=\"top1-shares\"",
                "dominant \u2265 0.30",
                "billing.md<title>billing.md</title>",
                // The expectation table and the bands: invoices and zebra are weak, zebra no match.
                "<td class=\"q\"><code>warranty</code> What does the warranty cover?</td>"
                "<td><code>warranty.md</code></td><td>\u2013</td><td class=\"fail\">FAIL</td>",
                "<td class=\"pass\">PASS</td>",
                "<tr><td>good</td><td>top-1 \u2265 0.35</td><td>5</td></tr>",
                "<tr><td>weak</td><td>0.25 \u2264 top-1 &lt; 0.35</td><td>1</td></tr>",
                "<tr><td>no match</td><td>top-1 &lt; 0.25</td><td>1</td></tr>",
            });
  // The page needs no script, in keeping with its content policy, whose default-src 'none' would
  // block one.
  EXPECT_EQ(lowered(page).find("<script"), std::string::npos);
}

TEST(HtmlReport, MarkupFromDocumentsQueriesAndPathsIsEscaped) {
  TempDir dir;
  // Holds single quotes but no double ones, so it fits unchanged into the double-quoted YAML
  // strings below. Its slash rules it out as a file name, which is why the document is named with
  // an img tag.
  const std::string hostile = "<script>alert('x')</script>";
  // The markup enters by every route a document offers here: file name, front matter title,
  // heading.
  dir.write("docs/<img src=x onerror=alert(1)>.md",
            "---\ntitle: \"" + hostile + "\"\n---\n# " + hostile + "\n\nRefund policy text.\n");
  dir.write("docs/plain.md", "Shipping takes two days.\n");
  // The query file adds three more routes: the query's id, its text and the document it expects.
  dir.write("q.yaml", "queries:\n  - id: \"" + hostile + "\"\n    query: \"" + hostile +
                          " refund\"\n    expect_docs: [\"" + hostile + ".md\"]\n");
  const RunResult run = run_korvane(
      {"simulate", "docs", "--queries", "q.yaml", "--html-report", "page.html"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = read_text(dir.path() / "page.html");
  const std::string low = lowered(page);
  // Absence alone would also hold if the page dropped these texts, so the escaped forms are looked
  // for as well. Parentheses and the equals sign stay as they are.
  EXPECT_EQ(low.find("<script"), std::string::npos);
  EXPECT_EQ(low.find("<img"), std::string::npos);
  expect_contains(page, {"&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;",
                         "&lt;img src=x onerror=alert(1)&gt;.md"});
}

TEST(HtmlReport, WrittenBeforeTheGatesAndBeforeTheTextReport) {
  TempDir dir;
  // The fixture has one missed expectation, and 1 > 0 trips the gate. A tripped gate exits with 2,
  // whereas a run that fails exits with 1.
  const RunResult gated = run_korvane({"simulate", docs().string(), "--queries", queries().string(),
                                       "--html-report", "page.html", "--fail-on-missed", "0"},
                                      dir.path());
  EXPECT_EQ(gated.status, 2);
  EXPECT_EQ(gated.err, "Error: Fail: missed expectations 1 > threshold 0\n");
  // The page is there although the gate failed the run, so someone looking into the failure can
  // open it.
  EXPECT_TRUE(fs::exists(dir.path() / "page.html"));

  // A page that cannot be written ends the run before anything is printed.
  fs::create_directories(dir.path() / "taken");
  // "taken" is now a directory, so it cannot be opened as the output file. The empty standard
  // output shows that the page comes before the text report; the system's part of the message is
  // left open.
  const RunResult failed =
      run_korvane({"chunks", docs().string(), "--html-report", "taken"}, dir.path());
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(failed.err.starts_with("Error: ")) << failed.err;
}

TEST(HtmlReport, ChunksAndCoveragePages) {
  TempDir dir;
  // Both documents share the heading Alpha, which gives the topic page a dominant topic with two
  // chunks. The first has 7 tokens, matching a count by spaces: "#", "Alpha" and five words. The
  // second document's chunk is b.md#1, so the number runs on from one document to the next.
  dir.write("docs/a.md", "# Alpha\nOne two three four five.\n");
  dir.write("docs/b.md", "# Alpha\nSix seven eight.\n");
  // One query per line; "zebra" occurs in neither document.
  dir.write("q.txt", "one two\nzebra\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> parts;
  };
  // The last two cases differ only in --queries, which turns the coverage page from topics to
  // retrieval, with a score chart in place of the topic finding.
  const std::vector<Case> cases{
      {{"chunks", "docs"},
       {"<h1>Chunk Diagnostics</h1>", "id=\"chunk-tokens\"", "data-code=\"TINY_CHUNK\"",
        "<li>a.md#0 <span class=\"note\">(7 tokens)</span></li>"}},
      {{"coverage", "docs"},
       {"<h1>Topic Coverage</h1>", "data-code=\"TOPIC_DOMINANCE\"",
        "data-key=\"chunk_ids\" data-count=\"2\"><li>a.md#0</li><li>b.md#1</li>"}},
      {{"coverage", "docs", "--queries", "q.txt"},
       {"<h1>Retrieval Coverage</h1>", "id=\"top1-scores\"", "id=\"coverage\""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Each case overwrites the same page.html, so its parts have to be checked before the next
    // run.
    args.insert(args.end(), {"--html-report", "page.html"});
    const RunResult run = run_korvane(args, dir.path());
    // Stops the test here, since after a failed run the page on disk could still be the previous
    // case's.
    ASSERT_EQ(run.status, 0) << run.err;
    expect_contains(read_text(dir.path() / "page.html"), c.parts);
  }
}

}  // namespace
}  // namespace korvane::testing
