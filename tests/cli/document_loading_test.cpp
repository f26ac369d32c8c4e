// Every document of the tree loads, or the run fails saying why: a tree deeper than the
// open-file limit loads, a path longer than the system takes is named, a document too large
// for memory says that memory ran out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(DocumentLoading, ATreeDeeperThanTheOpenFileLimitLoadsEveryDocument) {
  TempDir dir;
  constexpr int k_depth = 120;
  fs::path level = "docs";
  for (int i = 0; i < k_depth; ++i) {
    level /= "d";
    dir.write((level / ("doc" + std::to_string(i) + ".md")).string(), "text");
  }
  const fs::path out = dir.path() / "out.json";
  const std::string command = "cd '" + dir.path().string() + "' && ulimit -n 40 && exec '" +
                              KORVANE_BINARY + "' chunks docs --json > out.json 2> err.txt";
  const int raw = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(read_text(dir.path() / "err.txt"), "");
  EXPECT_NE(read_text(out).find("\"documents\": " + std::to_string(k_depth) + ","),
            std::string::npos);
}

TEST(DocumentLoading, APathLongerThanTheSystemTakesFailsNamingIt) {
  TempDir dir;
  dir.write("docs/top.md", "text");
  // Directories of 200-character names, made relative to their parent because their full
  // paths soon pass PATH_MAX; the first one too long to open is the one named.
  const std::string name(200, 'n');
  fs::path full = dir.path() / "docs";
  fs::path first_too_long;
  int parent = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(parent, 0);
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(::mkdirat(parent, name.c_str(), 0755), 0);
    const int child = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(child, 0);
    ::close(parent);
    parent = child;
    full /= name;
    if (first_too_long.empty() && full.native().size() >= PATH_MAX) first_too_long = full;
  }
  const int deep = ::openat(parent, "deep.md", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(deep, 0);
  ::close(deep);
  ::close(parent);

  const RunResult run = run_korvane({"chunks", (dir.path() / "docs").string()}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: reading documents directory " + first_too_long.string() + "\n");
  // std::filesystem cannot remove what it cannot name; rm walks relative to each parent.
  EXPECT_EQ(std::system(("rm -rf '" + (dir.path() / "docs").string() + "'").c_str()), 0);
}

TEST(DocumentLoading, ADocumentTooLargeForMemorySaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers cannot start under an address-space limit";
#else
  TempDir dir;
  dir.write("docs/small.md", "text");
  // 256 MiB of NUL bytes (valid UTF-8, and sparse on disk); the limit lets the document be read
  // but not copied again.
  ASSERT_EQ(::truncate(dir.write("docs/big.txt", "").c_str(), off_t{1} << 28), 0);
  const std::string command = "cd '" + dir.path().string() + "' && ulimit -v 450000 && exec '" +
                              KORVANE_BINARY + "' chunks docs > /dev/null 2> err.txt";
  const int raw = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(read_text(dir.path() / "err.txt"), "Error: out of memory\n");
#endif
}

}  // namespace
}  // namespace korvane::testing
