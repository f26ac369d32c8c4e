#include "core/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>

#include "core/error.hpp"
#include "core/text.hpp"

namespace korvane::core {

namespace {

[[noreturn]] void throw_standard_output_error(int error_number) {
  throw Error("writing standard output: " +
              std::generic_category().message(error_number != 0 ? error_number : EIO));
}

// Closes a file descriptor when it goes out of scope, unless `close` already did and
// reported how it went (a write error can first show at close).
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) throw_os_error(errno);
  }

 private:
  int fd_;
};

}  // namespace

void write_all(int fd, std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno);
    }
    written += static_cast<std::size_t>(n);
  }
}

mode_t new_file_mode() {
  // umask can only be read by setting it, so once.
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

namespace {

// A failed rename is a RenameError, unless it is a shortage of memory, which stays what it is.
[[noreturn]] void throw_rename_error(int error_number) {
  try {
    throw_os_error(error_number);
  } catch (const ResourceError&) {
    throw;
  } catch (const Error& error) {
    throw RenameError(error.what());
  }
}

// Devices and pipes cannot be replaced by a rename; they are written in place.
bool is_special_file(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// Writes the pieces to `fd` through a buffer, so that small pieces make few system calls.
void write_pieces(int fd, const WritePieces& pieces) {
  constexpr std::size_t k_buffer = 1 << 16;
  std::string buffer;
  pieces([&](std::string_view piece) {
    if (buffer.size() + piece.size() > k_buffer) {
      write_all(fd, buffer);
      buffer.clear();
    }
    if (piece.size() >= k_buffer) {
      write_all(fd, piece);
    } else {
      buffer += piece;
    }
  });
  write_all(fd, buffer);
}

void write_in_place(const std::filesystem::path& file, const WritePieces& pieces) {
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (fd.get() < 0) throw_os_error(errno);
  write_pieces(fd.get(), pieces);
  fd.close();
}

}  // namespace

void create_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw_os_error(ec);
}

void create_parent_directories(const std::filesystem::path& file) {
  const auto parent = file.parent_path();
  if (!parent.empty()) core::create_directories(parent);
}

void write_file(const std::filesystem::path& file, std::string_view text,
                const WriteOptions& options) {
  write_file(
      file, [&](const auto& write) { write(text); }, options);
}

void write_file(const std::filesystem::path& file, const WritePieces& pieces,
                const WriteOptions& options) {
  if (options.in_place && is_special_file(file)) return write_in_place(file, pieces);
  struct stat link {};
  const bool is_link =
      options.follow_links && ::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  std::error_code ec;
  const std::filesystem::path target = is_link ? std::filesystem::weakly_canonical(file, ec) : file;
  if (ec) throw_os_error(ec);

  struct stat existing {};
  const bool exists =
      (options.keep_mode || options.in_place) && ::stat(target.c_str(), &existing) == 0;
  const mode_t mode = options.keep_mode && exists ? existing.st_mode & 07777 : new_file_mode();

  const std::string prefix =
      options.temp_prefix.empty() ? "." + target.filename().string() + "." : options.temp_prefix;
  const std::string pattern = (target.parent_path() / (prefix + "XXXXXX")).string();
  while (true) {
    std::string temp = pattern;
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
      // A folder that cannot take a temporary file may still hold a file that can be written.
      const int error = errno;
      if (options.in_place && exists && (error == EACCES || error == EPERM) &&
          ::access(target.c_str(), W_OK) == 0) {
        return write_in_place(target, pieces);
      }
      throw_os_error(error);
    }
    try {
      // A name taken away is someone else's now: it is not removed.
      if (options.on_created && !options.on_created(fd.get(), temp)) continue;
      if (::fchmod(fd.get(), mode) != 0) throw_os_error(errno);
      write_pieces(fd.get(), pieces);
      if (options.sync && ::fsync(fd.get()) != 0) throw_os_error(errno);
      fd.close();
      if (::rename(temp.c_str(), target.c_str()) != 0) throw_rename_error(errno);
      return;
    } catch (...) {
      ::unlink(temp.c_str());
      throw;
    }
  }
}

void write_standard_output(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    throw_standard_output_error(errno);
  }
  flush_standard_output();
}

void flush_standard_output() {
  errno = 0;
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || std::cout.fail()) {
    throw_standard_output_error(errno);
  }
}

std::string read_file(const std::filesystem::path& file, std::size_t spare) {
  // A FIFO nobody writes waits here for a writer, as it would for cat.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw_os_error(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw_os_error(errno);
  if (S_ISDIR(info.st_mode)) throw_os_error(EISDIR);
  // Pipes and devices report no size: they are read to their end once, like any stream.
  std::string text;
  if (S_ISREG(info.st_mode)) {
    // Straight into the text, without a copy through the buffer below; a file that grew
    // since is read on from where this stops.
    const auto size = static_cast<std::size_t>(info.st_size);
    text.reserve(size + spare);
    text.resize(size);
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd.get(), text.data() + got, size - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw_os_error(errno);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (got < size) return text;  // the file shrank: its end is reached
  }
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.capacity() < text.size() + spare) text.reserve(text.size() + spare);
  return text;
}

std::string read_text_file(const std::filesystem::path& file, const std::string& context) {
  return with_context(context, [&] {
    std::string bytes = read_file(file);
    if (!is_valid_utf8(bytes)) throw Error("stream did not contain valid UTF-8");
    return bytes;
  });
}

}  // namespace korvane::core
