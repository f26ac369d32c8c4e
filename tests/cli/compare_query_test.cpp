/*
 * Runs the compare-query subcommand as a separate program in a fresh temporary directory and
 * checks what it prints and writes. The first test compares text, JSON and HTML with golden files;
 * the second cuts its expected text from the same text golden, so regenerating that file affects
 * both.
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

// The explain fixture: six one-chunk documents and top_k 10.
fs::path fixture() { return fixtures_dir() / "query_inspection"; }

// Places --config ahead of the subcommand and appends extra at the end, behind the query.
std::vector<std::string> compare_args(const fs::path& config, std::vector<std::string> extra) {
  std::vector<std::string> args{"--config",      config.string(),
                                "compare-query", (fixture() / "docs").string(),
                                "--query",       "refund policy"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Six documents under top_k 10 could give six results, so the five come from the command's own
// cap.
TEST(CompareQueryCommand, KeepsFiveResultsInTextJsonAndHtml) {
  TempDir dir;
  const RunResult run =
      run_korvane(compare_args(fixture() / "quilmot.toml", {"--artifacts-dir", "out"}), dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, fixture() / "expected_compare.txt");
  expect_matches_golden(read_text(dir.path() / "out" / "compare.json"),
                        fixture() / "expected_compare.json");
  expect_matches_golden(read_text(dir.path() / "out" / "compare.html"),
                        fixture() / "expected_compare.html");
}

TEST(CompareQueryCommand, FewerResultsWithSmallerTopKAndNoFilesWithoutRouting) {
  TempDir dir;
  const fs::path config = dir.write("small.toml", "top_k = 3\n");
  const RunResult run = run_korvane(compare_args(config, {}), dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // If the marker were absent, find would return npos and the whole golden would be expected.
  const std::string expected = read_text(fixture() / "expected_compare.txt");
  // The first three results of the five.
  EXPECT_EQ(run.out, expected.substr(0, expected.find("4 shipping.md#3")));
  std::vector<fs::path> written;
  for (const auto& entry : fs::directory_iterator(dir.path())) written.push_back(entry.path());
  EXPECT_EQ(written.size(), 2U);  // small.toml and the embedding cache directory
}

}  // namespace
}  // namespace korvane::testing
