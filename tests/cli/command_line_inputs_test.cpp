// What the command line names or carries must be usable as it is: files that can be read
// to their end, and text that reports can hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Every input file is read once, as a stream: a pipe from process substitution, a FIFO or a
// device reads as the same bytes in a regular file would.
TEST(CommandLineInputs, PipesFifosAndDevicesReadLikeFiles) {
  TempDir dir;
  dir.write("docs/a.md", "# A\n\nrefunds take five days\n\nreturns need a receipt\n");
  dir.write("docs/b.md", "# B\n\nshipping is free over fifty\n");
  dir.write("quilmot.toml", "chunk_size = 5\nchunk_overlap = 1\n");
  dir.write("q.yaml", "queries:\n  - id: r\n    query: refunds\n    expect_docs: [a]\n");
  const fs::path examples = source_dir() / "examples";
  const std::string runs = (examples / "runs").string();
  const std::string sales = (examples / "audit" / "sales.csv").string();
  const std::string sims = (fixtures_dir() / "compare_runs").string();
  const std::string audit =
      " --auto --metric net_revenue --period-granularity month --answer 'Revenue rose in the "
      "North.'";
  const struct {
    std::string piped;    // a command line reading through a pipe (or a device)
    std::string regular;  // the same command reading regular files
  } cases[] = {
      {"--config <(cat quilmot.toml) chunks docs", "--config quilmot.toml chunks docs"},
      {"--config /dev/null chunks docs", "--config absent.toml chunks docs"},
      {"simulate docs --queries <(cat q.yaml)", "simulate docs --queries q.yaml"},
      {"mkfifo fifo && { cat q.yaml > fifo & } && \"$KORVANE\" simulate docs --queries fifo",
       "simulate docs --queries q.yaml"},
      {"compare-runs <(cat " + sims + "/small_chunks.json) <(cat " + sims + "/more_queries.json)",
       "compare-runs " + sims + "/small_chunks.json " + sims + "/more_queries.json"},
      {"diff --baseline <(cat " + runs + "/baseline.json) --current <(cat " + runs +
           "/current.json)",
       "diff --baseline " + runs + "/baseline.json --current " + runs + "/current.json"},
      {"answer-audit --data <(cat " + sales + ")" + audit, "answer-audit --data " + sales + audit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.piped);
    const std::string piped =
        c.piped.starts_with("mkfifo") ? c.piped : "\"$KORVANE\" --cache-dir cache " + c.piped;
    const RunResult from_pipe = run_in_bash(piped, dir.path());
    const RunResult from_file =
        run_in_bash("\"$KORVANE\" --cache-dir cache " + c.regular, dir.path());
    EXPECT_EQ(from_pipe.err, "");
    EXPECT_EQ(from_pipe.status, from_file.status);
    EXPECT_EQ(from_pipe.out, from_file.out);
    EXPECT_NE(from_pipe.out, "");
    fs::remove(dir.path() / "fifo");
  }
}

TEST(CommandLineInputs, TextThatIsNotUtf8IsAUsageError) {
  TempDir dir;
  dir.write("docs/a.md", "# A\n\nrefunds take five days\n");
  for (const std::string command : {"explain", "compare-query"}) {
    const RunResult result = run_korvane({command, "docs", "--query", "refund\xff"}, dir.path());
    EXPECT_EQ(result.status, 2) << command;
    EXPECT_EQ(result.err,
              "--query: invalid value: text that is not valid UTF-8\n"
              "Run with --help for more information.\n");
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace korvane::testing
