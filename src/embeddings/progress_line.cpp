/*
 * Rewrites one status line in place: show() erases the old text and prints the new without a
 * newline, and shown_ tells clear() whether anything is left to erase.
 */
#include "embeddings/progress_line.hpp"

#include <fmt/format.h>
#include <unistd.h>

namespace korvane::embeddings {

namespace {

// Carriage return, then erase to the end of the line.
constexpr const char* k_erase = "\r\033[K";

}  // namespace

void ProgressLine::show(std::size_t embedded, std::size_t total, std::size_t in_flight,
                        std::size_t retries, std::optional<std::chrono::seconds> left) {
  if (out_ == nullptr) return;
  fmt::print(out_, "{}embedding {}/{} texts, {} in flight, {} retries", k_erase, embedded, total,
             in_flight, retries);
  if (left) {
    // 125 seconds prints as "2m 05s", 59 as "59s".
    const auto seconds = left->count();
    if (seconds >= 60) {
      fmt::print(out_, ", about {}m {:02}s left", seconds / 60, seconds % 60);
    } else {
      fmt::print(out_, ", about {}s left", seconds);
    }
  }
  // With no newline written, buffered output could otherwise stay unseen until a later flush.
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::clear() {
  if (out_ == nullptr || !shown_) return;
  std::fputs(k_erase, out_);
  std::fflush(out_);
  shown_ = false;
}

std::FILE* terminal_stderr() { return ::isatty(STDERR_FILENO) == 1 ? stderr : nullptr; }

}  // namespace korvane::embeddings
