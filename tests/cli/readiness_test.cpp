/*
 * Runs the readiness command and checks its text report, its JSON and its exit status: 0 for
 * success, 2 when a limit is passed, 1 for an error. The config and golden files come from one
 * fixture, the documents and valid queries from another, and korvane runs in a temporary directory
 * that takes the written files. A passed limit still leaves the complete report, while an error
 * leaves none.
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

// The simulate fixture's five documents and seven queries (2 weak, 1 no-match, billing.md
// top-1 for 3 of 7), audited with top_k 3 and two required metadata keys: product is missing
// from 3 of the 5 documents, region from all.
fs::path fixture() { return fixtures_dir() / "readiness_report"; }
fs::path docs() { return fixtures_dir() / "simulate_report" / "docs"; }
fs::path queries() { return fixtures_dir() / "simulate_report" / "queries.yaml"; }

std::vector<std::string> readiness_args(std::vector<std::string> extra) {
  std::vector<std::string> args{"--config", (fixture() / "quilmot.toml").string(), "readiness",
                                docs().string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(ReadinessCommand, TextAndJsonWithAQuerySet) {
  TempDir dir;
  const RunResult run = run_korvane(
      readiness_args({"--queries", queries().string(), "--artifacts-dir", "out"}), dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, fixture() / "expected.txt");
  const std::string written = read_text(dir.path() / "out" / "readiness.json");
  expect_matches_golden(written, fixture() / "expected_readiness.json");

  // The JSON on standard output must equal the file of the first run plus one line break, so both
  // outputs share one form.
  const RunResult json =
      run_korvane(readiness_args({"--queries", queries().string(), "--json"}), dir.path());
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, written + "\n");
}

TEST(ReadinessCommand, WithoutQueriesNoRetrievalSectionsAndNoGates) {
  TempDir dir;
  const RunResult run = run_korvane(readiness_args({"--json-out", "r.json"}), dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, fixture() / "expected_no_queries.txt");
  const std::string json = read_text(dir.path() / "r.json");
  // Without queries these two keys are left out altogether, not written as null or empty.
  EXPECT_EQ(json.find("\"coverage\""), std::string::npos);
  EXPECT_EQ(json.find("\"sim_summary\""), std::string::npos);
  EXPECT_NE(json.find("\"chunk_stats\": {"), std::string::npos);
  EXPECT_TRUE(json.ends_with("}"));
}

TEST(ReadinessCommand, GatesTripAboveTheirLimitsAfterTheReport) {
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  // A limit trips only when passed, not when reached. The first case sits on the edge: 2 weak and
  // 1 no-match equal their limits, and 3/7 = 0.428571428... is just below 0.42857143. Against 0.4
  // the same rate trips, and the message rounds it to 0.43.
  const std::vector<Case> cases{
      {{"--fail-on-weak", "2", "--fail-on-no-match", "1", "--fail-on-dominant", "0.42857143"}, ""},
      {{"--fail-on-weak", "1"},
       "Error: Fail: weak queries 2 > threshold 1 (low_sim_threshold 0.35)\n"},
      {{"--fail-on-no-match", "0"},
       "Error: Fail: no-match queries 1 > threshold 0 (no_match_threshold 0.25)\n"},
      {{"--fail-on-dominant", "0.4"}, "Error: Fail: dominant doc rate 0.43 > threshold 0.40\n"},
  };
  const std::string report = read_text(fixture() / "expected.txt");
  const std::string json = read_text(fixture() / "expected_readiness.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0]);
    TempDir dir;
    auto options = c.options;
    options.insert(options.end(), {"--queries", queries().string(), "--artifacts-dir", "out"});
    const RunResult run = run_korvane(readiness_args(options), dir.path());
    EXPECT_EQ(run.err, c.err);
    // Status 2 sets a tripped gate apart from the status 1 of the errors tested below.
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 2);
    // The golden files are those of the run without gates, so a gate, tripped or not, may change
    // neither the text nor the JSON.
    EXPECT_EQ(run.out, report);
    EXPECT_EQ(read_text(dir.path() / "out" / "readiness.json"), json);
  }
}

TEST(ReadinessCommand, ErrorsLeaveNoReport) {
  TempDir dir;
  // The entry lacks its id, which is the parse error of the third case. The last case pairs this
  // file with a missing documents folder and must report the folder, so that error takes
  // precedence over the one in the queries.
  dir.write("bad.yaml", "queries:\n  - query: no id\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // Checked before anything is loaded: the documents directory does not even exist.
      {{"readiness", "missing", "--fail-on-weak", "1"},
       "Error: --fail-on-* flags for readiness require --queries\n"},
      {{"readiness", "missing", "--fail-on-missed", "0"},
       "Error: --fail-on-* flags for readiness require --queries\n"},
      {{"readiness", docs().string(), "--queries", "bad.yaml"},
       "Error: parsing YAML queries in bad.yaml\n"},
      {{"readiness", "missing", "--queries", "bad.yaml"},
       "Error: documents path does not exist: missing\n"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--artifacts-dir", "out"});
    const RunResult run = run_korvane(args, dir.path());
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "readiness.json"));
  }
}

}  // namespace
}  // namespace korvane::testing
