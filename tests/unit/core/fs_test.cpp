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

// A write replaces the file in one step with the mode a plain create gives, and leaves
// nothing else in the directory, also when it fails.
TEST(Fs, WriteFileReplacesInOneStepAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "report.json";
  write_file(file, "old");
  write_file(file, "new\ncontent");
  EXPECT_EQ(read_file(file), "new\ncontent");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(file), 0666 & ~mask);

  fs::create_directory(dir.path() / "taken");
  try {
    write_file(dir.path() / "taken", "x");
    ADD_FAILURE() << "a directory was replaced";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Is a directory");
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2U);
}

}  // namespace
}  // namespace korvane::core
