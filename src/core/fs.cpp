#include "core/fs.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/error.hpp"
#include "core/text.hpp"

namespace korvane::core {

namespace {

[[noreturn]] void throw_os_error(int error_number) {
  throw Error(std::generic_category().message(error_number));
}

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void create_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw Error(ec.message());
}

void create_parent_directories(const std::filesystem::path& file) {
  const auto parent = file.parent_path();
  if (!parent.empty()) core::create_directories(parent);
}

namespace {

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

}  // namespace

void write_file(const std::filesystem::path& file, std::string_view text) {
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) throw_os_error(errno);
  write_all(fd.get(), text);
}

void write_file_atomic(const std::filesystem::path& file, std::string_view text) {
  // The temporary file lives in the target's directory: rename() is atomic only within one
  // file system.
  std::string temp = file.string() + ".tmp-XXXXXX";
  const int raw = ::mkstemp(temp.data());
  if (raw < 0) throw_os_error(errno);
  try {
    FileDescriptor fd(raw);
    // mkstemp creates the file private (0600); give it the mode a plain create would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd.get(), 0666 & ~mask) != 0) throw_os_error(errno);
    write_all(fd.get(), text);
    if (::fsync(fd.get()) != 0) throw_os_error(errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temp.c_str());
    throw_os_error(error_number);
  }
}

std::string read_file(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw_os_error(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw_os_error(errno);
  if (S_ISDIR(info.st_mode)) throw_os_error(EISDIR);
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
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
