// The run driver through the binary: configuration, the fail-on checks, the artifacts
// directory, the gate refusal and how errors end the process.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// A complete diff command line whose two files are never created by these tests. Any error other
// than "opening a.json" therefore comes from a check made before diff loads its input.
const std::vector<std::string> k_diff = {"diff", "--baseline", "a.json", "--current", "b.json"};

// Works on a copy of args, so the shared k_diff is never altered.
std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Runs and expects exactly one error line and status 1, nothing on stdout.
void expect_error(const TempDir& dir, const std::vector<std::string>& args,
                  const std::string& message) {
  // Only the first argument labels a failure; when a global flag comes first, the label is that
  // flag and not the subcommand.
  const RunResult result = run_korvane(args, dir.path());
  EXPECT_EQ(result.err, "Error: " + message + "\n") << args.front();
  EXPECT_EQ(result.out, "") << args.front();
  EXPECT_EQ(result.status, 1) << args.front();
}

// The aliases compare and compare-sim appear as compare-runs in the message. The flag is refused
// before or after the subcommand, and a limit of 0 counts as given. None of the named input files
// exist, so the refusal has to come before a command reads its input.
TEST(Driver, RefusesFailOnGatesOutsideReadinessAndSimulateByCanonicalName) {
  TempDir dir;
  expect_error(dir, plus(k_diff, {"--fail-on-weak", "3"}),
               "--fail-on-* flags are supported only for readiness/simulate (not diff)");
  expect_error(dir, {"compare", "a.json", "b.json", "--fail-on-weak", "1"},
               "--fail-on-* flags are supported only for readiness/simulate (not compare-runs)");
  expect_error(dir, {"--fail-on-no-match", "0", "compare-sim", "a.json", "b.json"},
               "--fail-on-* flags are supported only for readiness/simulate (not compare-runs)");
  expect_error(dir, {"chunks", "docs", "--fail-on-dominant", "0.5"},
               "--fail-on-* flags are supported only for readiness/simulate (not chunks)");
  expect_error(dir, {"fix", "docs", "--queries", "q.yaml", "--fail-on-missed", "0"},
               "--fail-on-* flags are supported only for readiness/simulate (not fix)");
}

// Unlike the --fail-on-* flags, --junit-out is also accepted by self-test, so the two refusals
// keep separate lists of commands.
TEST(Driver, RefusesJunitOutOutsideTheCommandsWithTestResults) {
  TempDir dir;
  expect_error(dir, plus(k_diff, {"--junit-out", "r.xml"}),
               "--junit-out is supported only for readiness/simulate/self-test (not diff)");
  expect_error(dir, {"--junit-out", "r.xml", "compare-sim", "a.json", "b.json"},
               "--junit-out is supported only for readiness/simulate/self-test (not compare-runs)");
  // The refusal must come before the output file is opened, or an empty report would be left
  // behind.
  EXPECT_FALSE(fs::exists(dir.path() / "r.xml"));
}

// The accepted commands differ again: chunks and coverage are on this list, while explain and fix
// are refused.
TEST(Driver, RefusesHtmlReportOutsideTheCommandsWithAnAuditPage) {
  TempDir dir;
  expect_error(dir, {"explain", "docs", "--query", "q", "--html-report", "page.html"},
               "--html-report is supported only for readiness/simulate/chunks/coverage (not "
               "explain)");
  expect_error(dir, {"--html-report", "page.html", "fix", "docs", "--queries", "q.yaml"},
               "--html-report is supported only for readiness/simulate/chunks/coverage (not fix)");
  EXPECT_FALSE(fs::exists(dir.path() / "page.html"));
}

TEST(Driver, ABrokenConfigurationFailsEverySubcommand) {
  TempDir dir;
  // The array is never closed, so this is a TOML syntax error and not merely a bad value.
  dir.write("quilmot.toml", "chunk_size = [\n");
  // save-run and compare-runs take no documents to cut into chunks, yet they too stop at the
  // broken file, because the configuration is loaded before the subcommand runs.
  for (const auto& args : std::vector<std::vector<std::string>>{
           k_diff,
           {"save-run", "--out", "r.json", "--question", "q", "--answer", "a"},
           {"compare-runs", "a.json", "b.json"},
           {"chunks", "docs"}}) {
    expect_error(dir, args, "parsing quilmot.toml");
  }
  // --config names another file; the message still names the default one.
  dir.write("other.toml", "seed = -1\n");
  expect_error(dir, plus(k_diff, {"--config", "other.toml"}), "parsing quilmot.toml");
  // A directory cannot be read as a file, so this fails at the reading step, whose message does
  // name the path given to --config.
  fs::create_directory(dir.path() / "confdir");
  expect_error(dir, plus(k_diff, {"--config", "confdir"}), "reading config confdir");
}

TEST(Driver, OverridesAreValidatedLikeTheFile) {
  TempDir dir;
  // There is no configuration file here, so the override 0.1 is checked against the default
  // no-match threshold of 0.25.
  expect_error(dir, plus(k_diff, {"--low-sim-threshold", "0.1"}),
               "no_match_threshold (0.25) must be <= low_sim_threshold (0.1)");
  expect_error(dir, plus(k_diff, {"--no-match-threshold", "-1.5"}),
               "no_match_threshold must be in [-1, 1], got -1.5");
  // The name is lowercased before it is looked up, so the message shows cohere for Cohere.
  expect_error(dir, plus(k_diff, {"--embedder", "Cohere"}), "unknown embedder override: cohere");
  // The file alone is valid; the override breaks it.
  dir.write("quilmot.toml", "low_sim_threshold = 0.3\nno_match_threshold = 0.2\n");
  // 0.31 is within [-1, 1] and fails only against the file's 0.3, so the pair has to be checked
  // after file and override are merged.
  expect_error(dir, plus(k_diff, {"--no-match-threshold", "0.31"}),
               "no_match_threshold (0.31) must be <= low_sim_threshold (0.3)");
}

TEST(Driver, FailOnDominantOutsideTheUnitRangeFailsBeforeTheArtifactsDirExists) {
  TempDir dir;
  // The diff rows would be refused as gates in any case; getting the range message instead shows
  // that the range is checked first. The readiness and simulate rows show the same check ahead of
  // the missing documents.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {plus(k_diff, {"--fail-on-dominant", "1.01"}),
       "fail_on_dominant must be in [0, 1], got 1.01"},
      {{"readiness", "docs", "--queries", "q.yaml", "--fail-on-dominant", "2"},
       "fail_on_dominant must be in [0, 1], got 2"},
      {{"simulate", "docs", "--queries", "q.yaml", "--fail-on-dominant", "nan"},
       "fail_on_dominant must be in [0, 1], got NaN"},
      {{"simulate", "docs", "--queries", "q.yaml", "--fail-on-dominant", "-0.5"},
       "fail_on_dominant must be in [0, 1], got -0.5"},
      {plus(k_diff, {"--fail-on-dominant", "1.0000001"}),  // one float above 1
       "fail_on_dominant must be in [0, 1], got 1.0000001"},
  };
  for (const auto& c : cases) {
    // --artifacts-dir is added to every row so that the next line can tell whether the directory
    // was made before the check failed.
    expect_error(dir, plus(c.args, {"--artifacts-dir", "out"}), c.message);
    EXPECT_FALSE(fs::exists(dir.path() / "out")) << c.message;
  }
  // Both ends of the range pass the check and meet diff's refusal of gates instead.
  for (const char* limit : {"0", "-0", "1"}) {
    // Negative zero compares equal to zero, so "-0" is inside the range.
    expect_error(dir, plus(k_diff, {"--fail-on-dominant", limit}),
                 "--fail-on-* flags are supported only for readiness/simulate (not diff)");
  }
}

// Together with the test above this fixes the order of the steps: the range check, then the
// artifacts directory, then the refusal of gates. Moving the directory step changes what a failed
// run leaves on disk.
TEST(Driver, ArtifactsDirIsCreatedBeforeTheGateRefusal) {
  TempDir dir;
  // Both levels are missing at first, so the parent directories have to be created as well.
  expect_error(dir, plus(k_diff, {"--fail-on-dominant", "1", "--artifacts-dir", "out/nested"}),
               "--fail-on-* flags are supported only for readiness/simulate (not diff)");
  EXPECT_TRUE(fs::is_directory(dir.path() / "out" / "nested"));

  // A directory that cannot be made shows the system's message alone.
  dir.write("plain-file", "");
  // plain-file is a regular file, so no directory can be created beneath it.
  expect_error(dir, plus(k_diff, {"--artifacts-dir", "plain-file/out"}), "Not a directory");
}

// What each subcommand answers in an empty directory: its own first error. Every row is
// checked, so a change to what a command reads first shows here.
TEST(Driver, EverySubcommandAnswersInAnEmptyDirectory) {
  // Shared by the commands that take a documents path. In the rows that also name q.yaml, that
  // file is missing too, so this message shows that the documents path is checked before the
  // queries are read.
  const std::string no_docs = "Error: documents path does not exist: docs\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"readiness", "docs"}, no_docs, 1},
      {{"simulate", "docs", "--queries", "q.yaml"}, no_docs, 1},
      {{"explain", "docs", "--query", "q"}, no_docs, 1},
      // diff loads the baseline first; save-run needs no file but the one it is given.
      {k_diff, "Error: opening a.json\n", 1},
      {{"save-run", "--out", "r.json", "--question", "q", "--answer", "a", "--retrieved-docs",
        "docs.json"},
       "Error: No such file or directory\n",
       1},
      {{"mcp-import", "--in", "t.json", "--out", "r.json"}, "Error: reading t.json\n", 1},
      {{"fix", "docs", "--queries", "q.yaml"}, no_docs, 1},
      {{"answer-audit", "--data", "d.csv", "--answer", "a"}, "Error: opening CSV data d.csv\n", 1},
      {{"chunks", "docs"}, no_docs, 1},
      {{"coverage", "docs"}, no_docs, 1},
      {{"compare-query", "docs", "--query", "q"}, no_docs, 1},
      {{"optimize", "docs", "--queries", "q.yaml"}, no_docs, 1},
      // The alias runs compare-runs, which opens the baseline first.
      {{"compare", "a.json", "b.json"}, "Error: opening a.json\n", 1},
      {{"self-test"}, "Error: documents path does not exist: examples/docs\n", 1},
  };
  for (const auto& c : cases) {
    std::string row;
    // Joins the arguments with spaces, so a failure names the whole command line and not just the
    // subcommand.
    for (const auto& arg : c.args) row += (row.empty() ? "" : " ") + arg;
    // A new directory for each row keeps it empty, so nothing one command leaves behind can change
    // the answer of the next.
    TempDir dir;
    const RunResult result = run_korvane(c.args, dir.path());
    EXPECT_EQ(result.err, c.err) << row;
    EXPECT_EQ(result.out, "") << row;
    EXPECT_EQ(result.status, c.status) << row;
  }
}

}  // namespace
}  // namespace korvane::testing
