#include "core/interrupt.hpp"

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

extern "C" void note_signal(int signal) {
  int none = 0;
  noted_signal.compare_exchange_strong(none, signal);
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
