#include "core/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace korvane::core {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 0777;
}

// The atomic write ends like a plain one (same bytes, same permission bits) and leaves
// nothing else in the directory, also when it fails.
TEST(Fs, AtomicWriteReplacesLikeAPlainWriteAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const fs::path plain = dir.path() / "plain.json";
  const fs::path atomic = dir.path() / "atomic.json";
  write_file(plain, "old");
  write_file_atomic(atomic, "old");
  write_file_atomic(atomic, "new\ncontent");
  EXPECT_EQ(read_file(atomic), "new\ncontent");
  EXPECT_EQ(mode_of(atomic), mode_of(plain));

  fs::create_directory(dir.path() / "taken");
  try {
    write_file_atomic(dir.path() / "taken", "x");
    ADD_FAILURE() << "a directory was replaced";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Is a directory");
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 3U);
}

}  // namespace
}  // namespace korvane::core
