#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::testing {

// What one run of the korvane binary produced.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

// A fresh temporary directory, removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `text` to a file below the directory, creating parent directories.
  std::filesystem::path write(const std::string& relative, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// Runs the built korvane binary with `args` in `cwd`, with the environment of the tests
// (minus OPENAI_API_KEY unless `env` adds it as "NAME=value").
RunResult run_korvane(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      const std::vector<std::string>& env = {});

std::string read_text(const std::filesystem::path& file);

// Paths of the source tree, for fixtures and the bundled examples.
std::filesystem::path fixtures_dir();
std::filesystem::path source_dir();

}  // namespace korvane::testing
