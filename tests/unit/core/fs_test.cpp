#include "core/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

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
  } catch (const RenameError& error) {
    EXPECT_STREQ(error.what(), "Is a directory");
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2U);
}

// A file the program keeps for itself: a temporary file of its own name, whose name another
// process may take away before it is written (then it is left alone and another is made); the
// name itself replaced, a link too, with the mode of a new file.
TEST(Fs, WriteFileOfTheProgramsOwnFile) {
  testing::TempDir dir;
  const fs::path file = dir.write("cache.json", "old");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("cache.json", dir.path() / "link.json");

  std::vector<std::string> temps;
  WriteOptions options;
  options.temp_prefix = "cache.tmp.";
  options.sync = true;
  options.keep_mode = false;
  options.follow_links = false;
  options.in_place = false;
  options.on_created = [&](int, const std::string& temp) {
    temps.push_back(temp);
    if (temps.size() > 1) return true;
    fs::remove(temp);
    dir.write(fs::path(temp).filename().string(), "another run's");
    return false;
  };
  write_file(file, "new", options);
  ASSERT_EQ(temps.size(), 2U);
  EXPECT_EQ(fs::path(temps[0]).parent_path(), dir.path());
  EXPECT_EQ(fs::path(temps[0]).filename().string().rfind("cache.tmp.", 0), 0U);
  EXPECT_EQ(read_file(temps[0]), "another run's");
  EXPECT_FALSE(fs::exists(temps[1]));
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(mode_of(file), new_file_mode());

  temps.clear();
  write_file(dir.path() / "link.json", "replaced", options);
  EXPECT_FALSE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_EQ(read_file(dir.path() / "link.json"), "replaced");
  EXPECT_EQ(read_file(file), "new");
}

}  // namespace
}  // namespace korvane::core
