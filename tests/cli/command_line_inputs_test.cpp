// What the command line names or carries must be usable as it is: files that can be read
// to their end, and text that reports can hold.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness.hpp"

namespace korvane::testing {
namespace {

TEST(CommandLineInputs, AFifoInPlaceOfAFileFailsAtOnceWithTheUsualContext) {
  TempDir dir;
  dir.write("docs/a.md", "# A\n\nrefunds take five days\n");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"simulate", "docs", "--queries", "fifo"}, "Error: reading queries file fifo\n"},
      {{"--config", "fifo", "chunks", "docs"}, "Error: reading config fifo\n"},
  };
  // Before, open() waited for a writer forever; the harness would hang here.
  for (const auto& c : cases) {
    const RunResult result = run_korvane(c.args, dir.path());
    EXPECT_EQ(result.status, 1) << c.error;
    EXPECT_EQ(result.err, c.error);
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
