// --details through the binary: every finding code names its documents, chunks or queries in
// the JSON (all of them, with their count) and lists the first ten in the text; explain and
// compare-query show each chunk's text. Without the flag the goldens of the other tests hold.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// What one finding names, in report order.
struct Named {
  std::string code;
  std::string key;
  std::vector<std::string> ids;
};

// Runs `args` with --details --json and compares the findings with `expected`. Every finding
// must also carry a count equal to its number of ids and, where its message starts with a
// number, equal to that number.
void expect_named(std::vector<std::string> args, const fs::path& cwd,
                  const std::vector<Named>& expected) {
  args.insert(args.end(), {"--details", "--json"});
  const RunResult run = run_korvane(args, cwd);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const Json findings = Json::parse(run.out)["findings"];
  ASSERT_EQ(findings.size(), expected.size()) << run.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Named& want = expected[i];
    const Json& finding = findings[i];
    const Json& data = finding["data"];
    EXPECT_EQ(finding["code"], want.code);
    ASSERT_TRUE(data.contains(want.key)) << want.code << ": " << data.dump();
    EXPECT_EQ(data[want.key].get<std::vector<std::string>>(), want.ids) << want.code;
    EXPECT_EQ(data["count"], want.ids.size()) << want.code;
    const std::string message = finding["message"];
    if (std::isdigit(static_cast<unsigned char>(message.front())) != 0) {
      EXPECT_EQ(message.substr(0, message.find(' ')), std::to_string(want.ids.size())) << want.code;
    }
  }
}

TEST(Details, CorpusAndRetrievalFindingsNameDocumentsAndQueries) {
  TempDir dir;
  const fs::path docs = fixtures_dir() / "simulate_report" / "docs";
  // billing.md wins invoices, warranty and zebra; the hints name every query that ranks the
  // document within top_k 3.
  expect_named(
      {"--config", (fixtures_dir() / "readiness_report" / "quilmot.toml").string(), "readiness",
       docs.string(), "--queries", (fixtures_dir() / "simulate_report" / "queries.yaml").string()},
      dir.path(),
      {
          {"MISSING_METADATA", "doc_ids", {"notes.txt", "refund.md", "shipping.txt"}},
          {"MISSING_METADATA",
           "doc_ids",
           {"billing.md", "notes.txt", "refund.md", "returns-guide.md", "shipping.txt"}},
          {"TINY_CHUNK",
           "chunk_ids",
           {"billing.md#0", "notes.txt#1", "refund.md#2", "returns-guide.md#3", "shipping.txt#4"}},
          {"DOMINANT_DOCUMENT", "query_ids", {"invoices", "warranty", "zebra"}},
          {"EXPECTATION_MISS", "query_ids", {"warranty"}},
          {"DOMINANCE_CAUSE_HINT",
           "query_ids",
           {"refund", "invoices", "warranty", "parking", "zebra"}},
          {"DOMINANCE_CAUSE_HINT",
           "query_ids",
           {"shipping", "invoices", "warranty", "parking", "zebra"}},
          {"DOMINANCE_CAUSE_HINT",
           "query_ids",
           {"shipping", "invoices", "damaged", "warranty", "zebra"}},
      });
}

TEST(Details, ChunkFindingsNameTheirChunks) {
  TempDir dir;
  const fs::path overlaps = fixtures_dir() / "chunks_overlap";
  // Neighbour overlaps 8, 7, 2, 0 and 0 words: mean 3.4, deviation 3.44; the 8 and the 7 are
  // both outliers and over twice the overlap of 2.
  expect_named(
      {"--config", (overlaps / "quilmot.toml").string(), "chunks", (overlaps / "docs").string()},
      dir.path(),
      {
          {"OVERSIZED_CHUNK", "chunk_ids", {"notes.txt#4", "policy.md#7"}},
          {"TINY_CHUNK", "chunk_ids", {"policy.md#5"}},
          {"SENTENCE_CUT", "chunk_ids", {"notes.txt#3", "notes.txt#4", "policy.md#7"}},
          {"OVERLAP_VARIANCE", "chunk_ids", {"notes.txt#4", "policy.md#7"}},
          {"OVERLAP_EXCESS", "chunk_ids", {"notes.txt#4", "policy.md#7"}},
      });
  expect_named({"chunks", (fixtures_dir() / "chunks_duplicates" / "docs").string()}, dir.path(),
               {
                   {"TINY_CHUNK",
                    "chunk_ids",
                    {"copy/a.md#0", "copy/b.md#1", "guide.md#2", "guide.md#3", "notes.txt#4"}},
                   {"DUPLICATE_CHUNK", "chunk_ids", {"copy/b.md#1"}},
               });
}

TEST(Details, TopicFindingsNameTheirChunksAndTheTextListsTen) {
  TempDir dir;
  // Twenty chunks under Alpha (95%), one under Beta (4.8%).
  std::vector<std::string> alpha;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "a" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".md";
    dir.write("docs/" + name, "# Alpha\nSome words here.\n");
    alpha.push_back(name + "#" + std::to_string(i));
  }
  dir.write("docs/b.md", "# Beta\nOther words.\n");
  expect_named(
      {"coverage", "docs"}, dir.path(),
      {{"TOPIC_DOMINANCE", "chunk_ids", alpha}, {"TOPIC_LOW_COVERAGE", "chunk_ids", {"b.md#20"}}});

  const RunResult text = run_korvane({"coverage", "docs", "--details"}, dir.path());
  std::string listed;
  for (int i = 0; i < 10; ++i) listed += "    " + alpha[static_cast<std::size_t>(i)] + "\n";
  EXPECT_EQ(text.out,
            "Topic Coverage\n==============\n\n- MEDIUM: Alpha topic dominates corpus (95%)\n" +
                listed + "    ... and 10 more\n- LOW: Beta coverage very low (5%)\n" +
                "    b.md#20\n");
}

TEST(Details, InspectionsShowEachChunksTextShortenedAndEscaped) {
  TempDir dir;
  const std::string long_tail(400, 'z');
  dir.write("docs/a.md", "Refund <b>policy</b> & \"fees\"\nsecond line\n");
  dir.write("docs/b.md", "Refund " + long_tail + "\n");
  dir.write("top2.toml", "top_k = 2\n");
  for (const std::string command : {"explain", "compare-query"}) {
    const RunResult run =
        run_korvane({"--config", "top2.toml", command, "docs", "--query", "refund policy",
                     "--details", "--json-out", "r.json", "--html-out", "r.html"},
                    dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // One line each; the long chunk cut to 300 characters with an ellipsis.
    const std::string first = "Refund <b>policy</b> & \"fees\" second line";
    const std::string second = "Refund " + std::string(293, 'z') + "\u2026";
    EXPECT_NE(run.out.find("  text: " + first + "\n"), std::string::npos) << command;
    EXPECT_NE(run.out.find("  text: " + second + "\n"), std::string::npos) << command;
    const Json report = Json::parse(read_text(dir.path() / "r.json"))["report"];
    ASSERT_EQ(report.size(), 2U) << command;
    EXPECT_EQ(report[0]["chunk_text"], first) << command;
    EXPECT_EQ(report[1]["chunk_text"], second) << command;
    const std::string html = read_text(dir.path() / "r.html");
    EXPECT_NE(html.find("<th>Text</th></tr>"), std::string::npos) << command;
    EXPECT_NE(html.find("<td>Refund &lt;b&gt;policy&lt;/b&gt; &amp; &quot;fees&quot; second "
                        "line</td></tr>"),
              std::string::npos)
        << command;
  }
}

}  // namespace
}  // namespace korvane::testing
