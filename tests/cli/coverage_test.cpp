/*
 * Runs the coverage subcommand in its two modes, which depend on whether --queries is given.
 * Without queries it reports how chunks spread over topics; with them it reports how well the
 * queries retrieve. Each test checks the exact text on stdout and then the JSON report, one
 * through --json-out and the other through --artifacts-dir.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "support/golden.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(CoverageCommand, TopicCoverageWithoutQueries) {
  TempDir dir;
  // Topics first met in the order Zebra, Apple, general; Apple holds 6 of 8 chunks.
  dir.write("docs/a.md", "# Zebra\nStripes.\n");
  dir.write("docs/b.md", "# Apple\nRed.\n");
  dir.write("docs/c.txt", "No heading at all.\n");
  for (int i = 0; i < 5; ++i) dir.write("docs/d" + std::to_string(i) + ".md", "# Apple\nGreen.\n");
  const RunResult run = run_korvane({"coverage", "docs", "--json-out", "c.json"}, dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // The exact match also shows that Zebra and general, with 1 of 8 chunks each (12.5%), raise no
  // finding.
  EXPECT_EQ(run.out,
            "Topic Coverage\n"
            "==============\n"
            "\n"
            "- MEDIUM: Apple topic dominates corpus (75%)\n");
  const std::string json = read_text(dir.path() / "c.json");
  EXPECT_NE(json.find("\"chunks\": 8,\n  \"findings\": [\n    {\n      \"severity\": \"Medium\",\n"
                      "      \"code\": \"TOPIC_DOMINANCE\""),
            std::string::npos);
  // Without queries the JSON must leave out the retrieval parts altogether, not write them empty.
  EXPECT_EQ(json.find("\"passes\""), std::string::npos);
  EXPECT_EQ(json.find("\"coverage\": {"), std::string::npos);
}

TEST(CoverageCommand, QueryCoverageWithQueries) {
  const fs::path simulate = fixtures_dir() / "simulate_report";
  TempDir dir;
  const RunResult run = run_korvane(
      {"--config", (simulate / "quilmot.toml").string(), "coverage", (simulate / "docs").string(),
       "--queries", (simulate / "queries.yaml").string(), "--artifacts-dir", "out"},
      dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // The simulate fixture's 7 queries: 2 weak, of which 1 is also no-match.
  EXPECT_EQ(run.out,
            "Retrieval Coverage\n"
            "==================\n"
            "\n"
            "Queries: 7\n"
            "Good: 5  Weak: 1  None: 1\n"
            "Config: size 400 overlap 40 | top_k 3 | thresholds low 0.35 no-match 0.25 | "
            "embedder Null\n"
            "No findings.\n");
  // The golden is kept with the readiness fixture, although the documents and queries come from
  // the simulate one.
  expect_matches_golden(read_text(dir.path() / "out" / "coverage.json"),
                        fixtures_dir() / "readiness_report" / "expected_coverage.json");
}

}  // namespace
}  // namespace korvane::testing
