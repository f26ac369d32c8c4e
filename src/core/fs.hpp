#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane::core {

// File-system helpers. Failures throw core::Error carrying the operating system's message
// alone (no path), which is what the user sees.

// Creates `dir` and every missing ancestor (mode 0777 less the umask); an existing
// directory is fine.
void create_directories(const std::filesystem::path& dir);
// Creates the parent directory of `file`, if the path has one.
void create_parent_directories(const std::filesystem::path& file);
// Writes `text` to `file`, replacing it.
void write_file(const std::filesystem::path& file, std::string_view text);
// Writes `text` to a temporary file beside `file` and renames it over `file`, so a reader
// never sees a half-written file and a failed write leaves the old file (or none) behind.
void write_file_atomic(const std::filesystem::path& file, std::string_view text);
// Reads a whole file as bytes.
std::string read_file(const std::filesystem::path& file);
// Reads a whole file that must be valid UTF-8. Any failure is wrapped in an Error whose
// message is `context` ("reading config quilmot.toml").
std::string read_text_file(const std::filesystem::path& file, const std::string& context);

}  // namespace korvane::core
