/*
 * Runs the self-test command through the binary and checks its exit status, both output streams
 * and the saved JSON report. The three tests separate three endings: status 0 when the checks
 * pass, 2 when a check fails after a full report, and 1 when the input cannot be loaded and no
 * report is printed. The first depends on the project's bundled examples; the others build small
 * inputs in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// No documents or queries are named, so the command falls back on its default paths, which resolve
// from the project root used as the working folder. The counts follow the bundled examples: adding
// a document or query there changes the expected text.
TEST(SelfTestCommand, PassesOnTheBundledExamplesFromTheProjectRoot) {
  TempDir cache;  // keeps the embedding cache out of the source tree
  const RunResult run =
      run_korvane({"--cache-dir", cache.path().string(), "self-test"}, source_dir());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Self-test\n"
            "=========\n"
            "Documents: 15 | Chunks: 69 | Queries: 14\n"
            "- PASS: documents_loaded (documents=15)\n"
            "- PASS: chunks_produced (chunks=69)\n"
            "- PASS: queries_loaded (queries=14)\n"
            "- PASS: expectations (failed_expectations=0)\n");
}

TEST(SelfTestCommand, AFailedCheckEndsWithStatusTwoAfterTheFullReport) {
  TempDir dir;
  // The file has front matter and no body, so it counts as a loaded document but produces no
  // chunk, and chunks_produced is the one check that fails.
  dir.write("docs/blank.md", "---\ntitle: only front matter\n---\n");
  dir.write("plain.txt", "refund policy\n");  // no expected documents: nothing can fail
  const RunResult run = run_korvane(
      {"self-test", "--docs", "docs", "--queries", "plain.txt", "--artifacts-dir", "out"},
      dir.path());
  // The failure goes to stderr, while the complete report, including the checks after the failed
  // one, still goes to stdout.
  EXPECT_EQ(run.err, "Error: Fail: self-test checks failed\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "Self-test\n"
            "=========\n"
            "Documents: 1 | Chunks: 0 | Queries: 1\n"
            "- PASS: documents_loaded (documents=1)\n"
            "- FAIL: chunks_produced (chunks=0)\n"
            "- PASS: queries_loaded (queries=1)\n"
            "- PASS: expectations (failed_expectations=0)\n");
  // The artifact is written even though the run fails, with "ok" set to false. It repeats the
  // tool's version, so this text has to change along with that version.
  EXPECT_EQ(read_text(dir.path() / "out" / "self_test.json"),
            "{\n"
            "  \"meta\": {\n"
            "    \"schema_version\": \"1\",\n"
            "    \"tool_version\": \"0.1.3\",\n"
            "    \"command\": \"self-test\"\n"
            "  },\n"
            "  \"ok\": false,\n"
            "  \"documents\": 1,\n"
            "  \"chunks\": 0,\n"
            "  \"queries\": 1,\n"
            "  \"checks\": [\n"
            "    {\n"
            "      \"name\": \"documents_loaded\",\n"
            "      \"pass\": true,\n"
            "      \"detail\": \"documents=1\"\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"chunks_produced\",\n"
            "      \"pass\": false,\n"
            "      \"detail\": \"chunks=0\"\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"queries_loaded\",\n"
            "      \"pass\": true,\n"
            "      \"detail\": \"queries=1\"\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"expectations\",\n"
            "      \"pass\": true,\n"
            "      \"detail\": \"failed_expectations=0\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(SelfTestCommand, LoadErrorsAreErrorsNotFailedChecks) {
  TempDir dir;
  dir.write("docs/a.md", "Refund policy.\n");
  dir.write("empty/ignored.csv", "a,b\n");
  // In the second case the queries file is missing too, yet the error is about the documents: they
  // are loaded first. The folder does hold a file, but .csv is not a supported type.
  const struct {
    std::string docs;
    std::string queries;
    std::string err;
  } cases[] = {
      {"docs", "missing.txt", "Error: reading queries file missing.txt\n"},
      {"empty", "missing.txt",
       "Error: no supported documents found under empty (supported: .md, .txt, .html, .json)\n"},
  };
  for (const auto& c : cases) {
    const RunResult run =
        run_korvane({"self-test", "--docs", c.docs, "--queries", c.queries}, dir.path());
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace korvane::testing
