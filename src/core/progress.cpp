#include "core/progress.hpp"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "core/interrupt.hpp"

namespace korvane::core {

namespace {

// Carriage return, then erase to the end of the line.
constexpr const char* k_erase = "\r\033[K";
constexpr auto k_redraw_interval = std::chrono::milliseconds(100);
// Looks at the clock about this many times over a step of known length.
constexpr std::size_t k_looks_per_step = 256;

}  // namespace

// The one status line of the process and the steps it shows, in the order they began.
struct StatusLine {
  std::mutex mutex;
  std::vector<const Progress*> steps;
  std::chrono::steady_clock::time_point last_draw;
  bool drawn = false;
  std::optional<StatusLineSignals> signals;

  static StatusLine& instance() {
    static StatusLine line;
    return line;
  }

  // Draws the outermost step and the latest one; with `now` false, only once the last
  // drawing is old enough. Called with the mutex held.
  void draw(std::FILE* out, bool now) {
    const auto time = std::chrono::steady_clock::now();
    if (!now && drawn && time - last_draw < k_redraw_interval) return;
    std::string text = steps.front()->text();
    if (steps.size() > 1) text += " | " + steps.back()->text();
    // A line that wraps could no longer be erased in place.
    winsize size{};
    if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
        text.size() >= size.ws_col) {
      text.resize(size.ws_col - 1U);
    }
    fmt::print(out, "{}{}", k_erase, text);
    std::fflush(out);
    last_draw = time;
    drawn = true;
    set_status_line_shown(true);
  }
};

std::FILE* terminal_stderr() { return ::isatty(STDERR_FILENO) == 1 ? stderr : nullptr; }

Progress::Progress(std::string verb, std::size_t total, std::string unit, std::FILE* out)
    : verb_(std::move(verb)),
      total_(total),
      unit_(std::move(unit)),
      stride_(std::max<std::size_t>(1, total / k_looks_per_step)),
      out_(out),
      shown_(out != nullptr) {
  if (!shown_) return;
  StatusLine& state = StatusLine::instance();
  const std::lock_guard lock(state.mutex);
  if (state.steps.empty()) state.signals.emplace();
  state.steps.push_back(this);
  state.draw(out_, true);
}

Progress::~Progress() {
  if (!shown_) return;
  StatusLine& state = StatusLine::instance();
  const std::lock_guard lock(state.mutex);
  state.steps.erase(std::find(state.steps.begin(), state.steps.end(), this));
  if (!state.steps.empty()) return;
  if (state.drawn) {
    std::fputs(k_erase, out_);
    std::fflush(out_);
    state.drawn = false;
  }
  set_status_line_shown(false);
  state.signals.reset();
}

void Progress::set_text(std::string text) {
  if (!shown_) return;
  StatusLine& state = StatusLine::instance();
  const std::lock_guard lock(state.mutex);
  text_ = std::move(text);
  state.draw(out_, false);
}

std::string Progress::text() const {
  if (!text_.empty()) return text_;
  const std::size_t done = done_.load(std::memory_order_relaxed);
  return total_ > 0 ? fmt::format("{} {}/{} {}", verb_, done, total_, unit_)
                    : fmt::format("{} {} {}", verb_, done, unit_);
}

void Progress::redraw() noexcept {
  StatusLine& state = StatusLine::instance();
  try {
    const std::lock_guard lock(state.mutex);
    state.draw(out_, false);
  } catch (...) {  // a status line never stops the work
  }
}

}  // namespace korvane::core
