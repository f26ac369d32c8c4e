// Output that cannot be written is a failure: a full or closed standard output, and report
// files that leave either the complete new file or the old one behind.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

struct ShellRun {
  int status = -1;
  std::string err;
};

// Runs `korvane {args}` through the shell in `dir`, with `redirect` applied to standard
// output and `setup` run first (limits, signal dispositions).
ShellRun run_in_shell(const TempDir& dir, const std::string& args, const std::string& redirect,
                      const std::string& setup = "") {
  const fs::path err = dir.path() / "stderr.txt";
  const std::string command = "cd '" + dir.path().string() + "' && " + setup + " '" +
                              KORVANE_BINARY + "' " + args + " " + redirect + " 2> '" +
                              err.string() + "'";
  const int raw = std::system(("sh -c \"" + command + "\"").c_str());
  ShellRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = read_text(err);
  fs::remove(err);
  return run;
}

std::string simulate_args() {
  const fs::path examples = source_dir() / "examples";
  return "simulate '" + (examples / "docs").string() + "' --queries '" +
         (examples / "queries.yaml").string() + "'";
}

TEST(OutputFailures, AStandardOutputThatCannotTakeTheReportFails) {
  TempDir dir;
  struct Case {
    std::string args;
    std::string redirect;
    std::string reason;
  };
  const Case cases[] = {
      {simulate_args() + " --json", "> /dev/full", "No space left on device"},
      {simulate_args(), ">&-", "Bad file descriptor"},
      {"--help", "> /dev/full", "No space left on device"},
  };
  for (const Case& c : cases) {
    const ShellRun run = run_in_shell(dir, "--cache-dir cache " + c.args, c.redirect);
    EXPECT_EQ(run.status, 1) << c.args << c.redirect;
    EXPECT_EQ(run.err, "Error: writing standard output: " + c.reason + "\n")
        << c.args << c.redirect;
  }
}

TEST(OutputFailures, AReportThatCannotBeWrittenLeavesTheOldFileAndNoOther) {
  TempDir dir;
  dir.write("reports/sim.json", "the previous report\n");
  // A file-size limit stands in for a full disk: writes past 4 KiB fail with "File too large".
  const ShellRun run =
      run_in_shell(dir, "--cache-dir cache --json-out reports/sim.json " + simulate_args(),
                   "> /dev/null", "trap '' XFSZ; ulimit -f 8;");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.substr(run.err.rfind("Error: ")), "Error: File too large\n");
  EXPECT_EQ(read_text(dir.path() / "reports/sim.json"), "the previous report\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path() / "reports")) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(OutputFailures, ReportsReplaceTheirTargetAndFollowSymbolicLinks) {
  TempDir dir;
  dir.write("reports/sim.json", "the previous report\n");
  fs::create_symlink("reports/sim.json", dir.path() / "latest.json");
  const ShellRun run = run_in_shell(
      dir, "--cache-dir cache --json-out latest.json " + simulate_args(), "> /dev/null");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "latest.json"));
  EXPECT_EQ(read_text(dir.path() / "reports/sim.json").substr(0, 1), "{");
  EXPECT_EQ((fs::status(dir.path() / "reports/sim.json").permissions() & fs::perms::owner_read),
            fs::perms::owner_read);
}

// A report, artifact or snippet that replaces a file keeps that file's permission bits: a
// private file stays private.
TEST(OutputFailures, AReplacedFileKeepsItsPermissionBits) {
  const fs::path examples = source_dir() / "examples";
  const std::string docs = "'" + (examples / "docs").string() + "'";
  const struct {
    std::string args;
    fs::perms mode;
  } cases[] = {
      {"save-run --out private.json --question q --answer a",
       fs::perms::owner_read | fs::perms::owner_write},
      {simulate_args() + " --json-out private.json",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
      {"optimize " + docs + " --queries '" + (examples / "queries.yaml").string() +
           "' --chunk-sizes 80 --chunk-overlaps 0 --write-config private.json",
       fs::perms::owner_all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    const fs::path file = dir.write("private.json", "old");
    fs::permissions(file, c.mode);
    const ShellRun run = run_in_shell(dir, "--cache-dir cache " + c.args, "> /dev/null");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(read_text(file), "old");
    EXPECT_EQ(fs::status(file).permissions(), c.mode);
  }
}

// Where the folder cannot take a temporary file but the file itself may be written (a user
// who owns report.json in a folder that is not theirs), the report is written in place.
TEST(OutputFailures, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
  TempDir dir;
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path report = dir.write("reports/report.json", "old");
  fs::permissions(report, fs::perms::all);
  fs::permissions(dir.path() / "reports",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // Root may write anywhere: the run must be an ordinary user's.
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  if (run_in_bash(as_nobody + " test -x \"$KORVANE\"", dir.path()).status != 0) {
    GTEST_SKIP() << "cannot run the binary as user nobody here";
  }
  const fs::path examples = source_dir() / "examples";
  const RunResult run =
      run_in_bash(as_nobody + " \"$KORVANE\" --json-out reports/report.json chunks '" +
                      (examples / "docs").string() + "'",
                  dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_text(report).substr(0, 1), "{");
  const RunResult unwritable =
      run_in_bash(as_nobody + " \"$KORVANE\" --json-out reports/new.json chunks '" +
                      (examples / "docs").string() + "'",
                  dir.path());
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "Error: Permission denied\n");
  EXPECT_FALSE(fs::exists(dir.path() / "reports/new.json"));
}

}  // namespace
}  // namespace korvane::testing
