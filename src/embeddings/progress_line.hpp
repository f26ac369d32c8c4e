#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>

namespace korvane::embeddings {

// One status line of a long remote embedding, rewritten in place and erased at the end. It
// is meant for a terminal only: logs and CI output must stay exactly as they are.
class ProgressLine {
 public:
  // Writes to `out`; nullptr writes nothing.
  explicit ProgressLine(std::FILE* out) : out_(out) {}
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Texts embedded of the total, requests in flight, retries so far and, once something is
  // embedded, an estimate of the time left.
  void show(std::size_t embedded, std::size_t total, std::size_t in_flight, std::size_t retries,
            std::optional<std::chrono::seconds> left);
  // Erases the line if one is shown.
  void clear();

 private:
  std::FILE* out_;
  bool shown_ = false;
};

// Standard error when it is a terminal, else nullptr.
std::FILE* terminal_stderr();

}  // namespace korvane::embeddings
