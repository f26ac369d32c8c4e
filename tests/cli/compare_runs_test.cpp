/*
 * Drives compare-runs and its two aliases through the binary, giving each run two simulate
 * reports, before and after. Most tests check stdout against golden files, stderr against one
 * exact line, and the exit status: 0 for success, 3 for a tripped gate, 1 for bad input or
 * options. Real reports from the fixtures cover the output formats, while small reports built in
 * the tests pin the gate limits and the parse errors. A tripped gate still leaves the report
 * printed and written, whereas an error leaves neither.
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

// Real simulate reports of one corpus (see tests/fixtures/compare_runs/README.md): the
// baseline, the same queries cut into smaller chunks, and two more queries with top_k 5 and
// a higher low-similarity threshold.
fs::path fixture() { return fixtures_dir() / "compare_runs"; }
std::string baseline() {
  return (fixtures_dir() / "simulate_report" / "expected_simulation.json").string();
}
std::string small_chunks() { return (fixture() / "small_chunks.json").string(); }
std::string more_queries() { return (fixture() / "more_queries.json").string(); }

// Takes args by value, so the caller's list stays unchanged and can be used again for a second run
// with other flags.
std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(CompareRunsCommand, SummaryTableAndJsonThroughEveryName) {
  for (const std::string name : {"compare-runs", "compare", "compare-sim"}) {
    SCOPED_TRACE(name);
    // Each name gets its own directory, so a report left by the previous name cannot satisfy the
    // read below.
    TempDir dir;
    const std::vector<std::string> args{name, baseline(), small_chunks(), "--artifacts-dir", "out"};
    const RunResult summary = run_korvane(args, dir.path());
    EXPECT_EQ(summary.err, "");
    EXPECT_EQ(summary.status, 0);
    expect_matches_golden(summary.out, fixture() / "expected_improved.txt");
    // Kept in memory because the table run below has the same --artifacts-dir, and because the
    // --json run is compared with it.
    const std::string written = read_text(dir.path() / "out" / "compare_runs.json");
    expect_matches_golden(written, fixture() / "expected_improved.json");

    const RunResult table = run_korvane(plus(args, {"--format", "table"}), dir.path());
    EXPECT_EQ(table.status, 0);
    expect_matches_golden(table.out, fixture() / "expected_improved_table.txt");

    const RunResult json = run_korvane({name, baseline(), small_chunks(), "--json"}, dir.path());
    EXPECT_EQ(json.status, 0);
    // Stdout carries the same JSON as the file plus one closing newline, so the two outputs cannot
    // drift apart unnoticed.
    EXPECT_EQ(json.out, written + "\n");
  }
}

// Two more queries after: the counts differ, which warns but only its own gate fails on.
TEST(CompareRunsCommand, MismatchedQuerySetsWarnAndRegress) {
  TempDir dir;
  // --json-out is relative, so it lands in the run's working directory, which is why the report is
  // read from dir.path() below.
  const std::vector<std::string> args{"compare-runs", baseline(), more_queries(), "--json-out",
                                      "c.json"};
  const RunResult summary = run_korvane(args, dir.path());
  EXPECT_EQ(summary.err, "");
  EXPECT_EQ(summary.status, 0);
  expect_matches_golden(summary.out, fixture() / "expected_regressed.txt");
  expect_matches_golden(read_text(dir.path() / "c.json"), fixture() / "expected_regressed.json");
  const RunResult table = run_korvane(plus(args, {"--format", "table"}), dir.path());
  EXPECT_EQ(table.status, 0);
  expect_matches_golden(table.out, fixture() / "expected_regressed_table.txt");
}

// Metrics recomputed from the retrievals (default thresholds, an empty ranking), tied top-1
// counts and a report without queries.
TEST(CompareRunsCommand, HandMadeReports) {
  // recomputed.json takes part in every row, and the report without queries stands once on each
  // side, so a rate over zero queries has to work both as the starting point and as the result.
  const struct {
    std::string before;
    std::string after;
    std::string format;
    std::string golden;
  } cases[] = {
      {"ties.json", "recomputed.json", "summary", "expected_ties.txt"},
      {"zero_queries.json", "recomputed.json", "table", "expected_from_zero_table.txt"},
      {"recomputed.json", "zero_queries.json", "summary", "expected_to_zero.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    TempDir dir;
    const RunResult run = run_korvane({"compare", (fixture() / c.before).string(),
                                       (fixture() / c.after).string(), "--format", c.format},
                                      dir.path());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    expect_matches_golden(run.out, fixture() / c.golden);
  }
}

// A report made of a summary alone.
std::string summary_report(unsigned queries, const std::string& avg, unsigned weak,
                           unsigned no_match, const std::string& top1_freq) {
  return "{\"sim_summary\": {\"queries\": " + std::to_string(queries) +
         ", \"avg_top1_similarity\": " + avg +
         ", \"low_similarity_queries\": " + std::to_string(weak) +
         ", \"no_match_queries\": " + std::to_string(no_match) + ", \"top1_freq\": [" + top1_freq +
         "]}}";
}

// Each gate passes at its limit and trips one step past it, with status 3 once the report is
// written and printed.
TEST(CompareRunsCommand, EachGatePassesAtItsLimitAndTripsOneStepPast) {
  const std::string a4 = R"({"doc_id": "a.md", "count": 4})";
  // The common starting point: 10 queries, average 0.5, 2 weak, 1 without a match. With a.md first
  // in 4 of them, its dominant rate is 4 / 10 = 0.4, the figure the dominant-rate rows below work
  // from.
  const std::string base = summary_report(10, "0.5", 2, 1, a4);
  const struct {
    std::string before;
    std::string after;
    std::string option;
    std::string err;  // empty: passes
  } cases[] = {
      {base, base, "--fail-if-weak-increases", ""},
      {base, summary_report(10, "0.5", 3, 1, a4), "--fail-if-weak-increases",
       "Fail: weak matches increased (2 -> 3)"},
      {base, summary_report(10, "0.5", 2, 2, a4), "--fail-if-weak-increases", ""},
      {base, base, "--fail-if-no-match-increases", ""},
      {base, summary_report(10, "0.5", 2, 2, a4), "--fail-if-no-match-increases",
       "Fail: no-match queries increased (1 -> 2)"},
      // 0.5 plus the float epsilon is two float steps above 0.5; three steps is a drop.
      {summary_report(10, "0.500000119", 2, 1, a4), base, "--fail-if-similarity-drops", ""},
      {summary_report(10, "0.500000179", 2, 1, a4), base, "--fail-if-similarity-drops",
       "Fail: avg top-1 similarity dropped (0.500 -> 0.500)"},
      // One metric better and one worse is NEUTRAL; one worse alone is REGRESSED.
      {base, summary_report(10, "0.5", 3, 0, a4), "--fail-if-regressed", ""},
      {base, summary_report(10, "0.5", 3, 1, a4), "--fail-if-regressed",
       "Fail: compare verdict is REGRESSED"},
      {base, base, "--fail-if-query-count-mismatch", ""},
      {base, summary_report(11, "0.5", 2, 1, a4), "--fail-if-query-count-mismatch",
       "Fail: query counts differ (before 10 vs after 11)"},
      {base, base, "--fail-if-top1-dominant-rate-exceeds=0.4", ""},
      {base, base, "--fail-if-top1-dominant-rate-exceeds=0.39999998",
       "Fail: top-1 dominant rate after is 0.400 for a.md > threshold 0.400"},
      {base, base, "--fail-if-top1-dominant-rate-increases", ""},
      {base, summary_report(12, "0.5", 2, 1, R"({"doc_id": "a.md", "count": 5})"),
       "--fail-if-top1-dominant-rate-increases",
       "Fail: top-1 dominant rate increased (0.400 a.md -> 0.417 a.md)"},
      {summary_report(0, "0", 0, 0, ""), base, "--fail-if-top1-dominant-rate-increases",
       "Fail: top-1 dominant rate increased (0.000 <none> -> 0.400 a.md)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " " + c.err);
    TempDir dir;
    dir.write("before.json", c.before);
    dir.write("after.json", c.after);
    // The option travels as a single argument, so rows that need a limit join it with an equals
    // sign.
    const RunResult run = run_korvane(
        {"compare-runs", "before.json", "after.json", c.option, "--artifacts-dir", "out"},
        dir.path());
    // The table holds only the message; the binary adds the "Error: " prefix and the newline. An
    // empty message means that stderr must be empty and the status 0.
    EXPECT_EQ(run.err, c.err.empty() ? "" : "Error: " + c.err + "\n");
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 3);
    EXPECT_TRUE(run.out.starts_with("Retrieval comparison\n"));
    EXPECT_TRUE(fs::exists(dir.path() / "out" / "compare_runs.json"));
  }
}

// A report against itself: NEUTRAL, every delta signed zero, and no gate trips.
TEST(CompareRunsCommand, IdenticalReportsPassEveryGate) {
  TempDir dir;
  // The limit 0.42857143 is 3 / 7, the baseline's own dominant rate (billing.md comes first in 3
  // of 7 queries). The gate therefore runs exactly at its limit and passes, because only a higher
  // rate trips it.
  const RunResult run = run_korvane(
      {"compare-runs", baseline(), baseline(), "--format", "table", "--fail-if-weak-increases",
       "--fail-if-no-match-increases", "--fail-if-similarity-drops", "--fail-if-regressed",
       "--fail-if-query-count-mismatch", "--fail-if-top1-dominant-rate-exceeds", "0.42857143",
       "--fail-if-top1-dominant-rate-increases"},
      dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, fixture() / "expected_identical_table.txt");
}

// The regressed pair trips all seven gates; only the first in order is reported.
TEST(CompareRunsCommand, OnlyTheFirstTrippedGateIsReported) {
  // Listed in the reverse of the order in which gates are reported, which shows that the order
  // does not follow the command line. It also lets pop_back remove the gate that has just been
  // reported. The limit 0.44 lies just under the rate after, 4 / 9 = 0.444.
  std::vector<std::string> gates{"--fail-if-top1-dominant-rate-increases",
                                 "--fail-if-top1-dominant-rate-exceeds=0.44",
                                 "--fail-if-query-count-mismatch",
                                 "--fail-if-regressed",
                                 "--fail-if-similarity-drops",
                                 "--fail-if-no-match-increases",
                                 "--fail-if-weak-increases"};
  // In reporting order, the mirror image of gates: message i belongs to the gate at the end of the
  // list on pass i. A new gate needs an entry in both lists, at mirrored positions.
  const std::vector<std::string> messages{
      "Fail: weak matches increased (2 -> 5)",
      "Fail: no-match queries increased (1 -> 2)",
      "Fail: avg top-1 similarity dropped (0.467 -> 0.442)",
      "Fail: compare verdict is REGRESSED",
      "Fail: query counts differ (before 7 vs after 9)",
      "Fail: top-1 dominant rate after is 0.444 for billing.md > threshold 0.440",
      "Fail: top-1 dominant rate increased (0.429 billing.md -> 0.444 billing.md)",
  };
  TempDir dir;
  for (const std::string& message : messages) {
    SCOPED_TRACE(message);
    const RunResult run = run_korvane(
        plus({"compare-runs", baseline(), more_queries(), "--format", "table"}, gates), dir.path());
    EXPECT_EQ(run.err, "Error: " + message + "\n");
    EXPECT_EQ(run.status, 3);
    // The table is the same on every pass, since gates change only stderr and the status.
    expect_matches_golden(run.out, fixture() / "expected_regressed_table.txt");
    // Drops the gate just reported so that the next one in order becomes the first to trip. The
    // first pass has all seven and reports weak matches; the last has only the dominant-rate
    // increase left.
    gates.pop_back();
  }
}

TEST(CompareRunsCommand, DominantRateLimitOutsideZeroToOneFailsBeforeAnyOutput) {
  // One value above the range, one below it, and NaN, which compares false with both ends and so
  // would slip through a check written only as "below 0 or above 1".
  for (const std::string limit : {"1.5", "-0.1", "nan"}) {
    TempDir dir;
    const RunResult run =
        run_korvane({"compare-runs", baseline(), small_chunks(),
                     "--fail-if-top1-dominant-rate-exceeds", limit, "--artifacts-dir", "out"},
                    dir.path());
    const std::string shown = limit == "nan" ? "NaN" : limit;
    EXPECT_EQ(run.err,
              "Error: fail_if_top1_dominant_rate_exceeds must be in [0, 1], got " + shown + "\n");
    EXPECT_EQ(run.out, "");
    // Status 1 marks an unusable option, as opposed to 3 for a gate that tripped.
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "compare_runs.json")) << limit;
  }
  // Both ends of the range are accepted as limits. With 0 the gate then trips, because the most
  // frequent document has a rate above 0, and with 1 it cannot trip, because no rate exceeds 1.
  for (const std::string limit : {"0", "1"}) {
    TempDir dir;
    const RunResult run = run_korvane(
        {"compare-runs", baseline(), small_chunks(), "--fail-if-top1-dominant-rate-exceeds", limit},
        dir.path());
    EXPECT_EQ(run.status, limit == "0" ? 3 : 0) << run.err;
  }
}

// One error line, status 1, nothing printed and no report left behind; the baseline is read
// first.
TEST(CompareRunsCommand, BadInputsFailWithOneLine) {
  const std::string good = baseline();
  // Has no low_similarity_queries (nor top1_freq), so the summary is incomplete although the JSON
  // itself is well formed.
  const std::string no_summary_scalar =
      R"({"sim_summary": {"queries": 3, "avg_top1_similarity": 0.5, "no_match_queries": 0}})";
  // The row with a cut-off before.json and a missing second file must report the parse error,
  // which shows that the first report is parsed before the second is opened. A directory given as
  // a report fails at the opening step, just like a missing file.
  const struct {
    std::string before_text;  // written to before.json unless empty
    std::vector<std::string> files;
    std::string err;
  } cases[] = {
      {"", {"missing.json", good}, "opening missing.json"},
      {"", {good, "missing.json"}, "opening missing.json"},
      {"", {"sub", good}, "opening sub"},
      {"{\"sim_summary\": ", {"before.json", "missing.json"}, "parsing before.json"},
      {"[1, 2]", {"before.json", good}, "parsing before.json"},
      {"{\"retrievals\": [{\"ranked\": [{\"chunk_id\": \"a#0\", \"score\": \"high\"}]}]}",
       {good, "before.json"},
       "parsing before.json"},
      {no_summary_scalar, {"before.json", good}, "parsing before.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    if (!c.before_text.empty()) dir.write("before.json", c.before_text);
    // The gate flag is present in every row to show that unreadable input ends with status 1 and
    // never reaches the gate's status 3.
    const RunResult run = run_korvane(
        {"compare-runs", c.files[0], c.files[1], "--fail-if-regressed", "--artifacts-dir", "out"},
        dir.path());
    EXPECT_EQ(run.err, "Error: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "compare_runs.json"));
  }
}

}  // namespace
}  // namespace korvane::testing
