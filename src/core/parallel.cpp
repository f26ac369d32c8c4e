#include "core/parallel.hpp"

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.hpp"

namespace korvane::core {
namespace {

constexpr std::size_t k_max_threads = 1024;

struct ThreadSetting {
  std::size_t count = 1;
  std::string error;  // non-empty when KORVANE_THREADS is not a valid count
};

ThreadSetting read_thread_setting() {
  ThreadSetting setting;
  const char* value = std::getenv("KORVANE_THREADS");
  if (value == nullptr || *value == '\0') {
    setting.count = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return setting;
  }
  const std::string_view text(value);
  std::size_t parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size() || parsed == 0 ||
      parsed > k_max_threads) {
    setting.error = "KORVANE_THREADS must be a whole number from 1 to 1024";
    return setting;
  }
  setting.count = parsed;
  return setting;
}

// Set while a thread runs a block of a loop that has a block for every thread: a loop started
// from there would find no thread free, and splitting it would only add the cost of blocks
// (merges, scratch) to the same work.
thread_local bool every_thread_busy = false;

class BusyScope {
 public:
  explicit BusyScope(bool busy) : outer_(every_thread_busy) { every_thread_busy = outer_ || busy; }
  ~BusyScope() { every_thread_busy = outer_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool outer_;
};

const ThreadSetting& thread_setting() {
  static const ThreadSetting setting = read_thread_setting();
  return setting;
}

#if !defined(__SANITIZE_THREAD__)
// The pool, limited to thread_count() threads in all (the calling thread included), created
// on first use: a run with one thread never starts it.
tbb::task_arena& arena() {
  static tbb::global_control limit(tbb::global_control::max_allowed_parallelism, thread_count());
  static tbb::task_arena pool(static_cast<int>(thread_count()));
  return pool;
}
#endif

}  // namespace

std::size_t thread_count() {
  const ThreadSetting& setting = thread_setting();
  if (!setting.error.empty()) throw Error(setting.error);
  return setting.count;
}

void parallel_blocks(std::size_t count, std::size_t blocks_per_thread,
                     const std::function<void(std::size_t begin, std::size_t end)>& body) {
  if (count == 0) return;
  const std::size_t threads = thread_count();
  const std::size_t blocks =
      std::min(count, threads == 1 ? 1 : threads * std::max<std::size_t>(1, blocks_per_thread));
  if (blocks == 1 || every_thread_busy) {
    body(0, count);
    return;
  }
  std::vector<std::exception_ptr> errors(blocks);
  const bool saturated = blocks >= threads;
  const auto run_block = [&](std::size_t block) {
    const std::size_t begin = count * block / blocks;
    const std::size_t end = count * (block + 1) / blocks;
    try {
      const BusyScope scope(saturated);
      body(begin, end);
    } catch (...) {
      errors[block] = std::current_exception();
    }
  };
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer cannot see the pool's own synchronisation (the library is not built with
  // it) and reports every hand-over of a task: its builds run the same blocks on plain threads,
  // which it does see, so that what it reports is about the bodies.
  std::atomic<std::size_t> next{0};
  const auto drain = [&] {
    for (std::size_t block = next++; block < blocks; block = next++) run_block(block);
  };
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < std::min(threads, blocks); ++i) helpers.emplace_back(drain);
  drain();
  for (std::thread& helper : helpers) helper.join();
#else
  arena().execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, blocks, 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
          for (std::size_t block = range.begin(); block != range.end(); ++block) run_block(block);
        },
        tbb::simple_partitioner());
  });
#endif
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

void parallel_for(std::size_t count, const std::function<void(std::size_t index)>& body) {
  parallel_blocks(count, 4, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) body(i);
  });
}

void ordered_pipeline(std::size_t count, std::size_t workers,
                      const std::function<void(std::size_t index)>& prepare,
                      const std::function<void(std::size_t index)>& commit,
                      const std::function<void(std::size_t index)>& finish) {
  workers = std::min({workers, count, thread_count()});
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      prepare(i);
      commit(i);
      finish(i);
    }
    return;
  }

  const auto attempt = [](const std::function<void(std::size_t)>& step, std::size_t i) {
    try {
      step(i);
      return std::exception_ptr();
    } catch (...) {
      return std::current_exception();
    }
  };
  std::vector<std::exception_ptr> errors(count);
  std::atomic<std::size_t> next_index{0};
  std::mutex mutex;
  std::condition_variable turn;
  std::size_t next_commit = 0;        // guarded by mutex
  std::atomic<bool> stopped = false;  // set under mutex
  const auto fail = [&](std::size_t i, std::exception_ptr error) {
    errors[i] = std::move(error);
    stopped = true;
    turn.notify_all();
  };
  const auto work = [&] {
    const BusyScope busy(true);
    for (std::size_t i = next_index++; i < count && !stopped; i = next_index++) {
      std::exception_ptr error = attempt(prepare, i);
      {
        std::unique_lock lock(mutex);
        // Every index before i was taken by a thread that is still at work, so its turn comes.
        turn.wait(lock, [&] { return next_commit == i || stopped; });
        if (stopped) return;
        if (!error) error = attempt(commit, i);
        if (error) return fail(i, std::move(error));
        ++next_commit;
        turn.notify_all();
      }
      if (std::exception_ptr finish_error = attempt(finish, i)) {
        const std::lock_guard lock(mutex);
        return fail(i, std::move(finish_error));
      }
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < workers; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace korvane::core
