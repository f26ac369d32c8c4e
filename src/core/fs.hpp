#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace korvane::core {

// File-system helpers. Failures throw core::Error carrying the operating system's message
// alone (no path), which is what the user sees.

// Creates `dir` and every missing ancestor (mode 0777 less the umask); an existing
// directory is fine.
void create_directories(const std::filesystem::path& dir);
// Creates the parent directory of `file`, if the path has one.
void create_parent_directories(const std::filesystem::path& file);
// How write_file replaces its target. The defaults suit a file the user names (a report);
// a file the program keeps for itself (the embedding cache) turns the user's conveniences off.
struct WriteOptions {
  // The temporary file's name before its six random characters; empty: "." and the target's
  // name and ".", so that report.json is written as .report.json.XXXXXX.
  std::string temp_prefix;
  // The temporary file is flushed to disk before the rename: a crash then leaves a whole file.
  bool sync = false;
  // A replaced file keeps its permission bits (a private file stays private); else the file
  // gets new_file_mode().
  bool keep_mode = true;
  // A symbolic link keeps pointing where it did: its target is what gets replaced. Else the
  // link itself is.
  bool follow_links = true;
  // A target that exists and is not a regular file (a terminal, /dev/null, a pipe) is written
  // in place, and so is a writable file in a folder where no temporary file may be created.
  bool in_place = true;
  // Called with each temporary file as soon as it exists, before anything is written to it; a
  // lock taken on a copy of the descriptor lasts through the rename. False: the file is no
  // longer the caller's (its name was taken away), and another is made.
  std::function<bool(int fd, const std::string& temp)> on_created;
};

// A finished temporary file could not be renamed over its target (write_file).
class RenameError : public Error {
 public:
  explicit RenameError(std::string msg) : Error(std::move(msg)) {}
};

// Writes `text` to `file`, replacing it in one step: the bytes go to a temporary file beside
// the target, which is renamed over it once complete, so the target is either the whole new
// file or what was there before. `options` tells what else is done on the way.
void write_file(const std::filesystem::path& file, std::string_view text,
                const WriteOptions& options = {});
// The bytes of a file handed over piece by piece: called once with the function that takes
// each piece in turn, so that a large file need not be held whole in memory.
using WritePieces = std::function<void(const std::function<void(std::string_view)>& write)>;
// As above, the text coming in pieces.
void write_file(const std::filesystem::path& file, const WritePieces& pieces,
                const WriteOptions& options = {});
// Writes all of `text` to the open file descriptor `fd`, retrying short writes.
void write_all(int fd, std::string_view text);
// The mode an ordinary new file gets: 0666 less the process's umask.
mode_t new_file_mode();
// Writes `text` to standard output and flushes it; a failure (a full disk, a closed stream)
// throws "writing standard output".
void write_standard_output(std::string_view text);
// Flushes what the C and C++ streams still buffer for standard output; throws as above.
void flush_standard_output();
// Reads a whole file as bytes, once, from its start to its end: a pipe, a FIFO (which waits
// for a writer) or a device is read like a regular file; a directory fails. The string has
// room for `spare` more bytes, for a caller that appends (a parser's padding) without copying
// the file again.
std::string read_file(const std::filesystem::path& file, std::size_t spare = 0);
// Reads a whole file that must be valid UTF-8. Any failure is wrapped in an Error whose
// message is `context` ("reading config quilmot.toml").
std::string read_text_file(const std::filesystem::path& file, const std::string& context);

}  // namespace korvane::core
