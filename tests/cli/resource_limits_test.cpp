// A run short of file descriptors either finishes with what a run on one thread prints or
// ends in one error line that says what ran out, with status 1.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

struct ShellRun {
  int status = -1;  // 128 + the signal's number when one ended the run
  std::string out;
  std::string err;
};

// Runs `command` with sh in `dir`, standard input from /dev/null and no descriptor 3, so that
// a limit on descriptors leaves korvane a known number free.
ShellRun run_shell(const TempDir& dir, const std::string& command) {
  const std::string line = "cd '" + dir.path().string() + "' && ( " + command +
                           " ) < /dev/null > out.txt 2> err.txt 3>&-";
  const int raw = std::system(line.c_str());
  ShellRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  run.out = read_text(dir.path() / "out.txt");
  run.err = read_text(dir.path() / "err.txt");
  return run;
}

std::string korvane_command(const std::vector<std::string>& args) {
  std::string command = std::string("'") + KORVANE_BINARY + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  return command;
}

// With one descriptor free, two documents read at once are one too many: the run says so in
// the system's words, not as a fault of the document it was reading. Whether two reads meet
// is up to the scheduler, so a few runs are made and each must end one of the two ways.
TEST(ResourceLimits, RunningOutOfFileDescriptorsSaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers open files of their own, which the limit counts";
#endif
  TempDir dir;
  const std::string sentence = "Refunds are paid back to the card that was charged. ";
  std::string body;
  for (int i = 0; i < 1500; ++i) body += sentence;
  for (int d = 0; d < 200; ++d) {
    dir.write("docs/doc" + std::to_string(d) + ".md", "# Doc " + std::to_string(d) + "\n\n" + body);
  }
  dir.write("queries.txt", "refund card\ncharged twice\n");
  const std::vector<std::string> args = {"--cache-dir", "cache",     "simulate",
                                         "docs",        "--queries", "queries.txt"};
  const RunResult one = run_korvane(args, dir.path(), {"KORVANE_THREADS=1"});
  ASSERT_EQ(one.status, 0) << one.err;
  int ran_out = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(dir.path() / "cache");
    const ShellRun run =
        run_shell(dir, "ulimit -n 4 && KORVANE_THREADS=16 exec " + korvane_command(args));
    if (run.status == 0) {
      EXPECT_EQ(run.out, one.out);
      EXPECT_EQ(run.err, one.err);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "Error: Too many open files\n");
      ++ran_out;
    }
  }
  if (ran_out == 0) GTEST_SKIP() << "no two documents were open at once in five runs";
}

}  // namespace
}  // namespace korvane::testing
