#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "support/golden.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Four documents (two identical, plus an ignored .csv) and default limits: every chunk is
// tiny and one is a duplicate. The expected outputs were worked out by hand.
fs::path duplicates() { return fixtures_dir() / "chunks_duplicates"; }
// Three documents cut with chunk_size 8 and overlap 2: large, tiny, cut and overlapping
// chunks; the average 7.25 and the share 12.5% show rounding of exact ties to even.
fs::path overlaps() { return fixtures_dir() / "chunks_overlap"; }

TEST(ChunksCommand, TextReport) {
  TempDir dir;
  const RunResult run = run_korvane({"chunks", (duplicates() / "docs").string()}, dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, duplicates() / "expected.txt");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ChunksCommand, JsonOnStdoutAndInTheArtifactsDir) {
  TempDir dir;
  const RunResult run =
      run_korvane({"chunks", (duplicates() / "docs").string(), "--json", "--artifacts-dir", "arts"},
                  dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // The file has no final newline; stdout adds one.
  const std::string written = read_text(dir.path() / "arts" / "chunks.json");
  expect_matches_golden(written, duplicates() / "expected_chunks.json");
  EXPECT_EQ(run.out, written + "\n");
}

TEST(ChunksCommand, OverlapSizeAndSentenceFindings) {
  TempDir dir;
  const RunResult run = run_korvane({"--config", (overlaps() / "quilmot.toml").string(), "chunks",
                                     (overlaps() / "docs").string()},
                                    dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  expect_matches_golden(run.out, overlaps() / "expected.txt");
}

TEST(ChunksCommand, CorpusWithoutChunks) {
  TempDir dir;
  dir.write("docs/empty.md", "");
  dir.write("docs/blank.txt", "---\ntitle: only front matter\n---\n\n\n");
  const RunResult run = run_korvane({"chunks", "docs"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Chunk Diagnostics\n=================\n\nChunks: 0\nAvg tokens: 0.0\n"
            "Large (>1200): 0 (0%) | Small (<60): 0 (0%)\n\nNo findings.\n");
}

TEST(ChunksCommand, LoadErrors) {
  TempDir dir;
  dir.write("file.md", "x");
  dir.write("csv-only/data.csv", "a,b");
  dir.write("latin1/ok.md", "fine");
  dir.write("latin1/sub/caf\xC3\xA9.txt", "caf\xE9");
  struct Case {
    std::string path;
    std::string err;
  };
  const std::vector<Case> cases{
      {"missing", "Error: documents path does not exist: missing\n"},
      {"./file.md", "Error: documents path is not a directory: ./file.md\n"},
      {"csv-only",
       "Error: no supported documents found under csv-only (supported: .md, .txt, "
       ".html, .json)\n"},
      {"latin1", "Error: reading document latin1/sub/caf\xC3\xA9.txt\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = run_korvane({"chunks", c.path}, dir.path());
    EXPECT_EQ(run.err, c.err) << c.path;
    EXPECT_EQ(run.status, 1) << c.path;
    EXPECT_EQ(run.out, "") << c.path;
  }
}

}  // namespace
}  // namespace korvane::testing
