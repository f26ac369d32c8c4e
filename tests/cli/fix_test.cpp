#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.hpp"
#include "support/golden.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// The simulate fixture (top_k 3): billing.md wins top-1 for 3 of 7 queries, so the dominance
// rule fires. The paths in `rerun` are the ones typed, relative to the working directory.
TEST(FixCommand, TextAndJsonWithThePathsAsTyped) {
  TempDir dir;
  fs::copy(fixtures_dir() / "simulate_report", dir.path() / "fixture", fs::copy_options::recursive);
  const RunResult run = run_korvane({"--config", "fixture/quilmot.toml", "fix", "fixture/docs",
                                     "--queries", "fixture/queries.yaml", "--artifacts-dir", "out"},
                                    dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, fixtures_dir() / "fix_report" / "expected.txt");
  const std::string written = read_text(dir.path() / "out" / "fix.json");
  expect_matches_golden(written, fixtures_dir() / "fix_report" / "expected_fix.json");

  const RunResult json = run_korvane({"--config", "fixture/quilmot.toml", "fix", "fixture/docs",
                                      "--queries", "fixture/queries.yaml", "--json"},
                                     dir.path());
  EXPECT_EQ(json.out, written + "\n");
}

}  // namespace
}  // namespace korvane::testing
