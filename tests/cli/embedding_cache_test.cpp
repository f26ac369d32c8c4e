// Runs sharing one cache folder and killed at any moment leave a complete embeddings.json,
// and the temporary files of the dead runs do not pile up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

extern char** environ;

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// A one-document corpus of `lines` lines of six words, each line its own chunk (with the
// chunk size of six set in the test's quilmot.toml), so the cache takes a while to write.
void write_corpus(const TempDir& dir, const std::string& name, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += name + "w" + std::to_string(i) + " alpha beta gamma delta epsilon\n";
  }
  dir.write(name + "/doc.md", text);
}

// Starts `korvane --cache-dir cache simulate {corpus} --queries queries.txt` in `cwd` without
// waiting for it.
pid_t start_simulate(const fs::path& cwd, const std::string& corpus) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{KORVANE_BINARY, "--cache-dir", "cache",      "simulate",
                                corpus,         "--queries",   "queries.txt"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, KORVANE_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0);
  return pid;
}

std::vector<std::string> cache_entries(const fs::path& cache) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(cache)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

bool has_temporary_file(const fs::path& cache) {
  for (const std::string& name : cache_entries(cache)) {
    if (name != "embeddings.json") return true;
  }
  return false;
}

bool is_complete_cache(const fs::path& file) {
  const std::string text = read_text(file);
  return text.size() > 2 && text.front() == '{' && text.back() == '}';
}

TEST(EmbeddingCache, ConcurrentRunsKilledWhileWritingLeaveACompleteCache) {
  TempDir dir;
  dir.write("quilmot.toml", "chunk_size = 6\nchunk_overlap = 0\n");
  dir.write("queries.txt", "alpha beta\n");
  constexpr int k_lines = 15000;
  write_corpus(dir, "warm", k_lines);
  ASSERT_EQ(run_korvane({"--cache-dir", "cache", "simulate", "warm", "--queries", "queries.txt"},
                        dir.path())
                .status,
            0);
  const fs::path cache = dir.path() / "cache";
  ASSERT_TRUE(is_complete_cache(cache / "embeddings.json"));

  // Three runs on new corpora, killed as soon as one of them has a temporary file, until a
  // kill has left one behind.
  bool left_a_temporary_file = false;
  for (int round = 0; round < 8 && !left_a_temporary_file; ++round) {
    std::vector<pid_t> runs;
    for (int run = 0; run < 3; ++run) {
      const std::string corpus = "r" + std::to_string(round) + "c" + std::to_string(run);
      write_corpus(dir, corpus, k_lines);
      runs.push_back(start_simulate(dir.path(), corpus));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!has_temporary_file(cache) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (pid_t pid : runs) ::kill(pid, SIGKILL);
    for (pid_t pid : runs) ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(is_complete_cache(cache / "embeddings.json")) << "round " << round;
    left_a_temporary_file = has_temporary_file(cache);
  }
  ASSERT_TRUE(left_a_temporary_file) << "no kill landed while a cache was being written";

  // The next run reads the cache, adds to it and sweeps what the dead runs left.
  write_corpus(dir, "after", 50);
  const RunResult after = run_korvane(
      {"--cache-dir", "cache", "simulate", "after", "--queries", "queries.txt"}, dir.path());
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(cache_entries(cache), std::vector<std::string>{"embeddings.json"});
  EXPECT_TRUE(is_complete_cache(cache / "embeddings.json"));
}

}  // namespace
}  // namespace korvane::testing
