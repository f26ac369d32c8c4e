/*
 * Checks the optimize command from the outside, by its exit status, its two output streams and the
 * files it leaves. Each test makes a temporary directory with its own copy of the fixture, runs
 * korvane there and compares the results with golden files, literal strings or a second run. Since
 * a directory lasts for a whole test, a later run in it sees what an earlier one wrote.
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

// A working directory holding the simulate fixture (top_k 3) as "fixture/".
struct OptimizeDir {
  TempDir dir;
  OptimizeDir() {
    // The copy has a fixed name so that the arguments can be relative: the report prints the
    // queries path as given, and a golden text could not hold a temporary path.
    fs::copy(fixtures_dir() / "simulate_report", dir.path() / "fixture",
             fs::copy_options::recursive);
  }
  RunResult optimize(std::vector<std::string> options) const {
    std::vector<std::string> args = {"--config",  "fixture/quilmot.toml",
                                     "optimize",  "fixture/docs",
                                     "--queries", "fixture/queries.yaml"};
    args.insert(args.end(), options.begin(), options.end());
    return run_korvane(args, dir.path());
  }
  fs::path path() const { return dir.path(); }
};

// The candidates array of an optimize.json, as printed.
std::string candidates_block(const std::string& json) {
  const std::size_t begin = json.find("\"candidates\": [");
  // The cut falls before the line break of the closing bracket, so the last entry has no trailing
  // comma. An empty array is printed as [] and lacks this ending, so at least one candidate is
  // needed.
  const std::size_t end = json.find("\n    ],", begin);
  return json.substr(begin, end - begin);
}

// Sizes and overlaps given unsorted, repeated and over two options; two pairs are skipped.
TEST(OptimizeCommand, RanksTheGridWithTextJsonAndConfigSnippet) {
  const OptimizeDir work;
  // Without the repeat there are 3 sizes and 3 overlaps, so 9 pairs. 10/20 and 20/20 drop out
  // because the overlap is not below the size, while 40/20 stays, which leaves 7.
  const RunResult run = work.optimize(
      {"--chunk-sizes", "40,10,20,10", "--chunk-overlaps", "5", "--chunk-overlaps", "2,20",
       "--top-n", "3", "--artifacts-dir", "out", "--write-config", "out/nested/deeper/best.toml"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, fixtures_dir() / "optimize_report" / "expected.txt");
  const std::string written = read_text(work.path() / "out" / "optimize.json");
  expect_matches_golden(written, fixtures_dir() / "optimize_report" / "expected_optimize.json");
  EXPECT_EQ(read_text(work.path() / "out" / "nested" / "deeper" / "best.toml"),
            read_text(fixtures_dir() / "optimize_report" / "expected_best.toml"));

  const RunResult json = work.optimize({"--chunk-sizes", "40,10,20,10", "--chunk-overlaps", "5",
                                        "--chunk-overlaps", "2,20", "--top-n", "3", "--json"});
  EXPECT_EQ(json.out, written + "\n");
}

// Candidates share the documents, the query vectors and the embedding cache; each must still
// be what a search of its pair alone, from a cold cache, finds.
TEST(OptimizeCommand, SharedWorkGivesTheResultsOfSeparateRuns) {
  const OptimizeDir grid;
  const std::string all =
      grid.optimize({"--chunk-sizes", "12,30", "--chunk-overlaps", "3,8", "--json"}).out;
  for (const auto& [size, overlap] : std::vector<std::pair<std::string, std::string>>{
           {"12", "3"}, {"12", "8"}, {"30", "3"}, {"30", "8"}}) {
    const OptimizeDir alone;
    const RunResult one =
        alone.optimize({"--chunk-sizes", size, "--chunk-overlaps", overlap, "--json"});
    ASSERT_EQ(one.status, 0) << one.err;
    std::string candidate = candidates_block(one.out);
    // Starting at the first brace leaves the lone candidate from brace to brace, text that can be
    // found in the grid's array at whatever place it holds there.
    candidate = candidate.substr(candidate.find('{'));
    EXPECT_NE(all.find(candidate), std::string::npos) << size << "/" << overlap;
  }
}

TEST(OptimizeCommand, SkippedPairsAndEmptyGrid) {
  const OptimizeDir work;
  // 100 is given twice but counts once, so there are two pairs: 100/80 is considered and 50/80
  // skipped.
  const RunResult one = work.optimize({"--chunk-sizes", "100,50,100", "--chunk-overlaps", "80"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("Candidates: considered 1 | skipped 1\nBest: chunk_size=100 overlap=80 "),
            std::string::npos)
      << one.out;

  // An overlap equal to the size is skipped like a larger one, so 20/20 and 20/40 leave nothing to
  // rank. That is still a success: the JSON has a null best, and not even the snippet's folder is
  // made.
  const RunResult none =
      work.optimize({"--chunk-sizes", "20", "--chunk-overlaps", "20,40", "--write-config",
                     "cfg/best.toml", "--json-out", "none.json"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out,
            "Chunking Optimization\n=====================\n\nQueries file: fixture/queries.yaml\n"
            "Candidates: considered 0 | skipped 2\nNo valid candidates.\n");
  EXPECT_NE(read_text(work.path() / "none.json").find("\"candidates\": [],\n    \"best\": null"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(work.path() / "cfg"));
}

TEST(OptimizeCommand, ErrorsEndTheCommandBeforeAnyReport) {
  const OptimizeDir work;
  // A directory under the snippet's name makes the write fail in the second case, whose search is
  // itself valid.
  fs::create_directories(work.path() / "taken.toml");
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--top-n", "0"}, "Error: top_n must be > 0\n"},
      {{"--chunk-sizes", "30", "--chunk-overlaps", "5", "--write-config", "taken.toml"},
       "Error: Is a directory\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = c.options;
    // Every case asks for the artifacts folder, so a missing optimize.json means that the error
    // came first, not that no file was wanted.
    options.insert(options.end(), {"--artifacts-dir", "out"});
    const RunResult run = work.optimize(options);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(work.path() / "out" / "optimize.json")) << c.err;
  }
}

// The query file is read before the search, but its errors come where a run of the first pair
// alone meets them: after that pair's vectors are in the cache, and after a cache error.
TEST(OptimizeCommand, QueryFileErrorsComeAfterTheFirstPairsVectors) {
  const OptimizeDir work;
  const std::vector<std::string> args = {"--config",         "fixture/quilmot.toml",
                                         "--cache-dir",      "cache",
                                         "optimize",         "fixture/docs",
                                         "--queries",        "missing.yaml",
                                         "--chunk-sizes",    "30,60",
                                         "--chunk-overlaps", "5"};
  const RunResult run = run_korvane(args, work.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: reading queries file missing.yaml\n");
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(fs::exists(work.path() / "cache" / "embeddings.json"));

  // The cache file of the first run must go before a directory can take its name. Reading that
  // directory fails, and missing.yaml is still missing too, so the message shows which error is
  // met first.
  fs::remove_all(work.path() / "cache");
  fs::create_directories(work.path() / "cache" / "embeddings.json");
  const RunResult broken_cache = run_korvane(args, work.path());
  EXPECT_EQ(broken_cache.status, 1);
  EXPECT_EQ(broken_cache.err.rfind("Error: reading embedding cache", 0), 0) << broken_cache.err;
}

}  // namespace
}  // namespace korvane::testing
