#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

// Helpers shared by the harnesses: the input as text, and as a file for readers that only
// take a path.
namespace korvane::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The files of this process, removed when it exits.
class ScratchFiles {
 public:
  ~ScratchFiles() {
    std::error_code ignored;
    for (const auto& file : files_) std::filesystem::remove(file, ignored);
  }
  const std::filesystem::path& add(std::filesystem::path file) {
    return *files_.insert(std::move(file)).first;
  }

 private:
  std::set<std::filesystem::path> files_;
};

// Writes the input to a file of this process (one per `name`) and returns its path.
inline std::filesystem::path as_file(const std::uint8_t* data, std::size_t size,
                                     const std::string& name) {
  static ScratchFiles scratch;
  const std::filesystem::path& file =
      scratch.add(std::filesystem::temp_directory_path() /
                  ("korvane-fuzz-" + std::to_string(::getpid()) + "-" + name));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return file;
}

}  // namespace korvane::fuzz
