#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

namespace korvane::core {

// Standard error when it is a terminal, else nullptr.
std::FILE* terminal_stderr();

// A step of long work shown on one status line, rewritten in place at most ten times a second
// and erased when the step ends or a SIGINT or SIGTERM arrives. The line is for a person at a
// terminal: with `out` null (standard error is not one) nothing is written, and advance()
// costs one branch. Steps may nest or run side by side; the line shows the outermost step
// and, after it, the latest one. Any thread may advance a step or change its text.
class Progress {
 public:
  // Shows "verb done/total unit" ("ranking 40/100 queries"), or "verb done unit" when the
  // total is 0 (not known).
  Progress(std::string verb, std::size_t total, std::string unit,
           std::FILE* out = terminal_stderr());
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Counts `steps` more done; looks at the clock only every so many steps.
  void advance(std::size_t steps = 1) noexcept {
    if (!shown_) return;
    const std::size_t before = done_.fetch_add(steps, std::memory_order_relaxed);
    if ((before + steps) / stride_ != before / stride_) redraw();
  }
  // Shows `text` in place of the count from now on.
  void set_text(std::string text);

 private:
  friend struct StatusLine;
  void redraw() noexcept;
  // The text of this step as the line shows it; read with the line's mutex held.
  std::string text() const;

  std::string verb_;
  std::size_t total_;
  std::string unit_;
  std::size_t stride_;  // steps between looks at the clock
  std::FILE* out_;
  bool shown_;
  std::atomic<std::size_t> done_ = 0;
  std::string text_;  // guarded by the line's mutex once shown
};

}  // namespace korvane::core
