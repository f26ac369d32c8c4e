// A run short of threads, memory or file descriptors either finishes with what a run on one
// thread prints or ends in one error line that says what ran out, with status 1; never in a
// signal.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The bundled examples, and the two commands that spread the most work over threads: simulate
// (the pool) and optimize (the pool and the pipeline of chunkings).
void copy_examples(const TempDir& dir) {
  fs::copy(source_dir() / "examples" / "docs", dir.path() / "docs", fs::copy_options::recursive);
  fs::copy_file(source_dir() / "examples" / "queries.yaml", dir.path() / "queries.yaml");
}

const std::vector<std::vector<std::string>>& example_commands() {
  static const std::vector<std::vector<std::string>> commands = {
      {"--cache-dir", "cache", "simulate", "docs", "--queries", "queries.yaml"},
      {"--cache-dir", "cache", "optimize", "docs", "--queries", "queries.yaml", "--chunk-sizes",
       "40,80,120", "--chunk-overlaps", "0,10"},
  };
  return commands;
}

std::string shown(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += arg + " ";
  return text;
}

// Under an address-space limit sixteen threads do not all fit: the run goes on with those that
// start, or fails saying that memory ran out.
TEST(ResourceLimits, AnAddressSpaceLimitGivesTheOneThreadOutputOrOneErrorLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers cannot start under an address-space limit";
#else
  TempDir dir;
  copy_examples(dir);
  for (const std::vector<std::string>& args : example_commands()) {
    fs::remove_all(dir.path() / "cache");
    const RunResult one = run_korvane(args, dir.path(), {"KORVANE_THREADS=1"});
    ASSERT_EQ(one.status, 0) << one.err;
    for (const int kib : {100000, 150000, 300000, 600000}) {
      fs::remove_all(dir.path() / "cache");
      const ShellRun run =
          run_shell(dir, "ulimit -v " + std::to_string(kib) + " && KORVANE_THREADS=16 exec " +
                             korvane_command(args));
      const std::string where = shown(args) + "under " + std::to_string(kib) + " KiB";
      if (run.status == 0) {
        EXPECT_EQ(run.out, one.out) << where;
        EXPECT_EQ(run.err, one.err) << where;
      } else {
        EXPECT_EQ(run.status, 1) << where << "\n" << run.err;
        EXPECT_TRUE(run.err.starts_with("Error: ") && run.err.find('\n') == run.err.size() - 1)
            << where << "\n"
            << run.err;
      }
    }
  }
#endif
}

// A limit on the user's processes leaves fewer threads than asked for, down to none besides
// the first: every run still prints what one thread prints. The limit counts every process
// of the user, so korvane runs as a user of its own, which takes root.
TEST(ResourceLimits, AThreadLimitGivesTheOneThreadOutput) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers start threads of their own, which the limit counts";
#endif
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run korvane as a user of its own";
  if (std::system("command -v setpriv > /dev/null && command -v prlimit > /dev/null") != 0) {
    GTEST_SKIP() << "needs setpriv and prlimit (util-linux)";
  }
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  TempDir dir;
  copy_examples(dir);
  fs::permissions(dir.path(), fs::perms::all);  // the cache is written there
  if (std::system(
          (as_nobody + "test -x '" + KORVANE_BINARY + "' -a -w '" + dir.path().string() + "'")
              .c_str()) != 0) {
    GTEST_SKIP() << "user 65534 cannot run " << KORVANE_BINARY << " in " << dir.path();
  }
  for (const std::vector<std::string>& args : example_commands()) {
    fs::remove_all(dir.path() / "cache");
    const RunResult one = run_korvane(args, dir.path(), {"KORVANE_THREADS=1"});
    ASSERT_EQ(one.status, 0) << one.err;
    for (const int processes : {1, 2, 8}) {
      fs::remove_all(dir.path() / "cache");
      const ShellRun run = run_shell(dir, "KORVANE_THREADS=16 exec " + as_nobody +
                                              "prlimit --nproc=" + std::to_string(processes) + " " +
                                              korvane_command(args));
      const std::string where = shown(args) + "with " + std::to_string(processes) + " processes";
      EXPECT_EQ(run.status, 0) << where << "\n" << run.err;
      EXPECT_EQ(run.out, one.out) << where;
      EXPECT_EQ(run.err, one.err) << where;
    }
  }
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
