#include "core/interrupt.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

namespace korvane::core {
namespace {

// Written by the handler, which may only touch lock-free atomics, and read by any thread.
std::atomic<int> noted_signal = 0;
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<bool> status_line_shown = false;
static_assert(std::atomic<bool>::is_always_lock_free);

// write() is all a handler may use to reach the terminal.
void erase_status_line() {
  if (!status_line_shown) return;
  constexpr char k_erase[] = "\r\033[K";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, k_erase, sizeof k_erase - 1);
}

extern "C" void note_signal(int signal) {
  erase_status_line();
  int none = 0;
  noted_signal.compare_exchange_strong(none, signal);
}

// The default action, once the line is gone.
extern "C" void erase_and_end(int signal) {
  erase_status_line();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

std::mutex scope_mutex;
int scope_depth = 0;  // guarded by scope_mutex
struct sigaction previous_int {};
struct sigaction previous_term {};

}  // namespace

InterruptScope::InterruptScope() {
  const std::lock_guard lock(scope_mutex);
  if (scope_depth++ > 0) return;
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  // A signal the process was started to ignore (a background job's SIGINT) stays ignored.
  for (auto [signal, previous] :
       {std::pair(SIGINT, &previous_int), std::pair(SIGTERM, &previous_term)}) {
    ::sigaction(signal, nullptr, previous);
    if (previous->sa_handler != SIG_IGN) ::sigaction(signal, &action, nullptr);
  }
}

InterruptScope::~InterruptScope() {
  const std::lock_guard lock(scope_mutex);
  if (--scope_depth > 0) return;
  ::sigaction(SIGINT, &previous_int, nullptr);
  ::sigaction(SIGTERM, &previous_term, nullptr);
}

StatusLineSignals::StatusLineSignals() {
  struct sigaction action {};
  action.sa_handler = erase_and_end;
  sigemptyset(&action.sa_mask);
  // Only where the signal would end the process: an InterruptScope erases the line itself,
  // and an ignored signal stays ignored.
  for (auto [signal, installed] :
       {std::pair(SIGINT, &installed_int_), std::pair(SIGTERM, &installed_term_)}) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_DFL) *installed = ::sigaction(signal, &action, nullptr) == 0;
  }
}

StatusLineSignals::~StatusLineSignals() {
  struct sigaction original {};
  original.sa_handler = SIG_DFL;
  sigemptyset(&original.sa_mask);
  if (installed_int_) ::sigaction(SIGINT, &original, nullptr);
  if (installed_term_) ::sigaction(SIGTERM, &original, nullptr);
}

void set_status_line_shown(bool shown) { status_line_shown = shown; }

int interrupt_signal() { return noted_signal; }

Error interrupted_error(int signal) { return Error("interrupted", 128 + signal); }

void sleep_unless_interrupted(std::chrono::milliseconds wait) {
  // Slices short enough that an interrupted run stops well within a second.
  constexpr std::chrono::milliseconds k_slice{20};
  while (wait.count() > 0 && interrupt_signal() == 0) {
    const auto step = std::min(wait, k_slice);
    std::this_thread::sleep_for(step);
    wait -= step;
  }
}

}  // namespace korvane::core
