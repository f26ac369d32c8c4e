/*
 * Creates a randomly named directory under the system's temporary path, fills it through write and
 * deletes it when the object goes out of scope.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace korvane::loader::testing {

// A scratch directory tree for loader tests, removed on destruction.
class TempTree {
 public:
  TempTree() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("korvane-loader-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_);
  }
  ~TempTree() {
    // The error code overloads keep file system errors from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  // A copy would delete the same directory a second time, while the other object still used it.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Missing parent directories are created first. Pass a relative path: an absolute one would
  // replace the root when joined. Binary mode keeps line endings as given.
  std::filesystem::path write(const std::string& relative, const std::string& bytes) const {
    auto file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace korvane::loader::testing
