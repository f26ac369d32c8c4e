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

}  // namespace
}  // namespace korvane::testing
