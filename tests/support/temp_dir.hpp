#pragma once

#include <filesystem>
#include <string>

namespace korvane::testing {

// A fresh directory under the system temp dir, unique per object so parallel test runs never
// share one; removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `text` byte for byte to `relative` below the directory, creating parent
  // directories; returns the full path of the file.
  std::filesystem::path write(const std::string& relative, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

}  // namespace korvane::testing
