#pragma once

#include <chrono>

#include "core/error.hpp"

namespace korvane::core {

// While one of these lives, SIGINT and SIGTERM no longer end the process: they are noted, and
// the work under way (remote embedding) polls interrupt_signal() to stop between requests and
// keep what it has already paid for. The dispositions before it come back when it goes.
// Scopes nest; only the outermost one installs and restores.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// While one of these lives, a SIGINT or SIGTERM that would end the process first erases the
// status line on standard error (core/progress.hpp), then ends it as before; inside an
// InterruptScope the signal erases the line and is noted as usual.
class StatusLineSignals {
 public:
  StatusLineSignals();
  ~StatusLineSignals();
  StatusLineSignals(const StatusLineSignals&) = delete;
  StatusLineSignals& operator=(const StatusLineSignals&) = delete;

 private:
  bool installed_int_ = false;
  bool installed_term_ = false;
};

// Whether a status line is on standard error now, for a signal to erase.
void set_status_line_shown(bool shown);

// The signal noted since the process started (SIGINT or SIGTERM), or 0.
int interrupt_signal();

// "interrupted", with the status a shell gives a process ended by `signal` (130 for SIGINT,
// 143 for SIGTERM).
Error interrupted_error(int signal);

// Sleeps for `wait`, or less once an interrupt is noted.
void sleep_unless_interrupted(std::chrono::milliseconds wait);

}  // namespace korvane::core
