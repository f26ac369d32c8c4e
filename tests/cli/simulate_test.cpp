/*
 * Runs the simulate command through the binary on a small fixture and compares its text report and
 * simulation JSON with golden files. The tests vary one thing around that fixture: where the JSON
 * goes, which limits are set, or how the queries are written. Tripped limits must still leave the
 * full report and artifact behind, whereas errors in the query file must leave neither. Most runs
 * use the fixture's own configuration, on which the expected numbers depend.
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

// Five one-chunk documents, seven queries (four pass, one misses, two without expectations)
// and top_k 3; the expected outputs were checked against an independent computation of the
// scores.
fs::path fixture() { return fixtures_dir() / "simulate_report"; }

// The configuration is a global option and stands before the command name; the extra arguments are
// appended after it, so they are read as options of simulate.
std::vector<std::string> simulate_args(std::vector<std::string> extra) {
  std::vector<std::string> args{"--config",  (fixture() / "quilmot.toml").string(),
                                "simulate",  (fixture() / "docs").string(),
                                "--queries", (fixture() / "queries.yaml").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(SimulateCommand, TextReportAndSimulationJson) {
  TempDir dir;
  const RunResult run = run_korvane(simulate_args({"--artifacts-dir", "out"}), dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, fixture() / "expected.txt");
  expect_matches_golden(read_text(dir.path() / "out" / "simulation.json"),
                        fixture() / "expected_simulation.json");
}

TEST(SimulateCommand, JsonOnStdoutMatchesTheFile) {
  TempDir dir;
  const RunResult run =
      run_korvane(simulate_args({"--json", "--json-out", "sub/sim.json"}), dir.path());
  EXPECT_EQ(run.status, 0);
  // The file has no final newline; stdout adds one.
  const std::string written = read_text(dir.path() / "sub" / "sim.json");
  expect_matches_golden(written, fixture() / "expected_simulation.json");
  EXPECT_EQ(run.out, written + "\n");
}

// The fixture has 2 weak queries, 1 no-match query and a top-1 rate of 3/7 for billing.md.
TEST(SimulateCommand, GatesTripAboveTheirLimitsAfterTheReport) {
  // An empty err means that no limit trips and the run ends with status 0. Options come as name
  // and value, so options[1] exists in each case and holds the first limit.
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  // A limit trips only when exceeded: 2 weak queries pass a limit of 2. The rate 3/7 is
  // 0.428571428..., just under 0.42857143, so that limit holds while 0.4 trips; the message rounds
  // both to two decimals. Where several limits are broken, one error appears, in the order weak,
  // no-match, dominant, missed. The last case names missed first and still gets the dominant
  // error, so the order on the command line does not decide.
  const std::vector<Case> cases{
      {{"--fail-on-weak", "2"}, ""},
      {{"--fail-on-weak", "1", "--fail-on-no-match", "0"},
       "Error: Fail: weak queries 2 > threshold 1 (low_sim_threshold 0.35)\n"},
      {{"--fail-on-no-match", "1"}, ""},
      {{"--fail-on-no-match", "0", "--fail-on-dominant", "0"},
       "Error: Fail: no-match queries 1 > threshold 0 (no_match_threshold 0.25)\n"},
      {{"--fail-on-dominant", "0.42857143"}, ""},
      {{"--fail-on-dominant", "0.4"}, "Error: Fail: dominant doc rate 0.43 > threshold 0.40\n"},
      {{"--fail-on-missed", "1"}, ""},
      {{"--fail-on-missed", "0"}, "Error: Fail: missed expectations 1 > threshold 0\n"},
      {{"--fail-on-missed", "0", "--fail-on-dominant", "0.4"},
       "Error: Fail: dominant doc rate 0.43 > threshold 0.40\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[1]);  // names the case in the golden comparisons' failures
    TempDir dir;
    auto options = c.options;
    // Saving the artifact in each case lets the checks below show that a tripped limit changes
    // neither the report nor the JSON, just stderr and the status.
    options.insert(options.end(), {"--artifacts-dir", "out"});
    const RunResult run = run_korvane(simulate_args(options), dir.path());
    EXPECT_EQ(run.err, c.err) << c.options[1];
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 2) << c.options[1];
    expect_matches_golden(run.out, fixture() / "expected.txt");
    expect_matches_golden(read_text(dir.path() / "out" / "simulation.json"),
                          fixture() / "expected_simulation.json");
  }
}

TEST(SimulateCommand, StructuredQueriesGiveTheSameReport) {
  TempDir dir;
  // The same queries as tab-separated lines of id, query and expected documents, with several
  // documents parted by commas. The first line is a comment. Parking has no third column and zebra
  // an empty one; both must count as having no expectation, or the pass and miss counts would
  // differ from the golden files.
  dir.write("queries.txt",
            "# id, query, expected documents\n"
            "refund\trefund policy\trefund.md\n"
            "shipping\tHow long does shipping take?\tshipping.txt\n"
            "invoices\tWhen are invoices sent?\tbilling.md\n"
            "damaged\tCan I return a damaged item?\treturns-guide.md, refund.md\n"
            "warranty\tWhat does the warranty cover?\twarranty.md\n"
            "parking\tWhere can I park?\n"
            "zebra\tzebra\t\n");
  const RunResult run = run_korvane(
      {"--config", (fixture() / "quilmot.toml").string(), "simulate", (fixture() / "docs").string(),
       "--queries", "queries.txt", "--json-out", "sim.json"},
      dir.path());
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, fixture() / "expected.txt");
  expect_matches_golden(read_text(dir.path() / "sim.json"), fixture() / "expected_simulation.json");
}

TEST(SimulateCommand, PlainQueriesWithoutExpectations) {
  TempDir dir;
  // The comment and the blank line are skipped and not numbered: five queries remain, and zebra
  // becomes q2 although it stands on the fourth line. Without expectations there is nothing to
  // pass or miss, so both counts are 0. The 80% in the report is 4 of these 5 queries.
  dir.write("plain.txt", "refund policy\n# animals\n\nzebra\nxylophone\nquokka\nyak\n");
  const RunResult run = run_korvane(
      {"--config", (fixture() / "quilmot.toml").string(), "simulate", (fixture() / "docs").string(),
       "--queries", "plain.txt", "--json-out", "sim.json"},
      dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "RAG Retrieval Simulation\n"
            "========================\n"
            "\n"
            "Queries: 5\n"
            "Documents: 5\n"
            "Chunks: 5\n"
            "Config: size 400 overlap 40 | top_k 3 | thresholds low 0.35 no-match 0.25 | "
            "embedder Null\n"
            "PASS: 0  FAIL: 0\n"
            "\n"
            "Weak/no-match queries:\n"
            "  weak (0.35): [\"q2\", \"q3\", \"q4\"]\n"
            "  no-match (0.25): [\"q2\", \"q3\", \"q4\"]\n"
            "\n"
            "- HIGH: billing.md appears as top-1 in 80% of queries (top-k 80%)\n"
            "- MEDIUM: refund.md dominance likely driven by: missing metadata fields\n"
            "- MEDIUM: billing.md dominance likely driven by: oversized chunks\n"
            "- MEDIUM: notes.txt dominance likely driven by: missing metadata fields\n");
  const std::string json = read_text(dir.path() / "sim.json");
  // The golden files belong to the other queries, so single passages are searched for here. An
  // empty expectations list is still written.
  EXPECT_NE(json.find("  \"passes\": 0,\n  \"fails\": 0,\n"), std::string::npos);
  EXPECT_NE(json.find("\n  \"expectations\": [],\n  \"sim_summary\": {"), std::string::npos);
  // The JSON lists every weak id, not only the first three.
  EXPECT_NE(json.find("\"low_similarity_query_ids\": [\n      \"q2\",\n      \"q3\",\n"
                      "      \"q4\",\n      \"q5\"\n    ]"),
            std::string::npos);
}

// A 7 KB file whose queries alias one list of one long name: 20 queries of 400 names of
// 4,000 bytes would be 32 MB in memory, and each further line of the file adds 1.6 MB.
std::string alias_bomb() {
  std::string text = "name: &n " + std::string(4000, 'x') + "\nlist: &l [*n";
  // The list already holds one alias, so counting from 1 brings it to 400.
  for (int i = 1; i < 400; ++i) text += ", *n";
  text += "]\nqueries:\n";
  // Each query line costs under 50 bytes in the file but refers to the entire list, 400 times
  // 4,000 bytes. At 64 times the file's size the limit is about 420 KB, so a single expanded list
  // is already past it.
  for (int i = 0; i < 20; ++i) {
    text += "  - {id: q" + std::to_string(i) + ", query: refunds, expect_docs: *l}\n";
  }
  return text;
}

TEST(SimulateCommand, QueryFileErrorsWriteNothing) {
  TempDir dir;
  dir.write("bad.yaml", "queries:\n  - query: no id\n");
  dir.write("aliases.yaml", alias_bomb());
  // The same text under a .txt name must hit the same limit, so the protection cannot depend on
  // the file's extension.
  dir.write("aliases.txt", alias_bomb());
  const struct {
    std::string file;
    std::string err;
  } cases[] = {
      {"missing.yaml", "Error: reading queries file missing.yaml\n"},
      {"bad.yaml", "Error: parsing YAML queries in bad.yaml\n"},
      {"aliases.yaml",
       "Error: queries file aliases.yaml expands past 64 times its size through YAML aliases\n"},
      {"aliases.txt",
       "Error: queries file aliases.txt expands past 64 times its size through YAML aliases\n"},
  };
  // Each run is given an artifacts folder, so the missing simulation.json shows that the run
  // stopped before writing and not that no output was asked for.
  for (const auto& c : cases) {
    const RunResult run = run_korvane(
        {"simulate", (fixture() / "docs").string(), "--queries", c.file, "--artifacts-dir", "out"},
        dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "simulation.json"));
  }
  // The embedder is created before the query file is read, so its error wins.
  const RunResult run = run_korvane({"--embedder", "openai", "simulate",
                                     (fixture() / "docs").string(), "--queries", "missing.yaml"},
                                    dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: OPENAI_API_KEY not set for openai embedder\n");
}

}  // namespace
}  // namespace korvane::testing
