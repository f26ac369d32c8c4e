#include "core/parallel.hpp"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <latch>
#include <memory>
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

// Starts up to `count` threads running `task`, as many as the system lets start: the work of
// one that cannot start (no thread or no memory left for one) falls to those that did.
template <class Task>
std::vector<std::thread> start_threads(std::size_t count, const Task& task) {
  std::vector<std::thread> threads;
  threads.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(task);
  } catch (...) {
  }
  return threads;
}

#if !defined(__SANITIZE_THREAD__)
void* wait_for_release(void* release) {
  static_cast<std::latch*>(release)->wait();
  return nullptr;
}

// How many threads, up to `wanted`, can run at once besides the calling one, each with a
// stack of `stack_size` bytes: they start one after another until one cannot, then all end.
std::size_t startable_threads(std::size_t wanted, std::size_t stack_size) {
  std::vector<pthread_t> started;
  started.reserve(wanted);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  if (stack_size != 0 && pthread_attr_setstacksize(&attributes, stack_size) != 0) {
    pthread_attr_destroy(&attributes);
    return 0;
  }
  std::latch release(1);
  for (std::size_t i = 0; i < wanted; ++i) {
    pthread_t thread{};
    if (pthread_create(&thread, &attributes, wait_for_release, &release) != 0) break;
    started.push_back(thread);
  }
  release.count_down();
  for (const pthread_t thread : started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return started.size();
}

// Under an address-space limit (ulimit -v) a thread's first allocation reserves a heap of its
// own, 64 MiB of the limit, when there happens to be room: one made while the workers start
// can leave the next worker no room for its stack, whatever was counted. Threads then share
// the process's heap instead.
void share_heap_under_address_space_limit() {
#if defined(__GLIBC__)
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    mallopt(M_ARENA_MAX, 1);
  }
#endif
}

// The pool starts its workers when work first comes in. Bringing every one of them in at
// once, right after they were counted, starts them while they are sure to fit: a worker that
// cannot start later, once the run's data has taken the memory, would end the process. The
// wait is bounded; a worker still on its way then simply joins later.
void gather_workers(tbb::task_arena& arena, std::size_t threads) {
  std::mutex mutex;
  std::condition_variable all_in;
  std::size_t arrived = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, threads, 1),
        [&](const tbb::blocked_range<std::size_t>&) {
          std::unique_lock lock(mutex);
          if (++arrived == threads) all_in.notify_all();
          all_in.wait_until(lock, deadline, [&] { return arrived >= threads; });
        },
        tbb::simple_partitioner());
  });
}

// Members go in reverse order: the arena first, then the limits, the lower one last, so that
// no limit is ever raised while the arena can still ask for workers.
struct Pool {
  std::size_t threads = 1;                     // the calling thread included
  std::unique_ptr<tbb::global_control> limit;  // the lower of two limits holds
  std::unique_ptr<tbb::global_control> wanted_limit;
  std::unique_ptr<tbb::task_arena> arena;
};

// The pool's library ends the process when it cannot start a worker, so the pool gets only
// as many threads as can start now; when none can, loops run on the calling thread alone.
Pool start_pool() {
  Pool pool;
  const std::size_t wanted = thread_count();
  share_heap_under_address_space_limit();
  // The library sets itself up (its allocator, its books) before the count, which then sees
  // the room that is left; no worker starts until work comes in.
  pool.wanted_limit =
      std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, wanted);
  pool.arena = std::make_unique<tbb::task_arena>(static_cast<int>(wanted));
  pool.arena->initialize();
  // One thread more than the pool's workers is tried and one fewer than started is taken: a
  // worker needs a little more than a stack and a heap.
  const std::size_t started = startable_threads(
      wanted, tbb::global_control::active_value(tbb::global_control::thread_stack_size));
  pool.threads = std::max<std::size_t>(started, 1);
  pool.limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                     pool.threads);
  if (pool.threads > 1) gather_workers(*pool.arena, pool.threads);
  return pool;
}

// Created on first use: a run with one thread never starts it.
const Pool& pool() {
  static const Pool started = start_pool();
  return started;
}
#endif

// The threads a loop can spread over, the calling thread included.
std::size_t loop_threads() {
#if defined(__SANITIZE_THREAD__)
  return thread_count();
#else
  return pool().threads;
#endif
}

}  // namespace

std::size_t thread_count() {
  const ThreadSetting& setting = thread_setting();
  if (!setting.error.empty()) throw Error(setting.error);
  return setting.count;
}

void parallel_blocks(std::size_t count, std::size_t blocks_per_thread,
                     const std::function<void(std::size_t begin, std::size_t end)>& body) {
  if (count == 0) return;
  if (count == 1 || thread_count() == 1 || every_thread_busy) {
    body(0, count);
    return;
  }
  const std::size_t threads = loop_threads();
  if (threads == 1) {
    body(0, count);
    return;
  }
  const std::size_t blocks = std::min(count, threads * std::max<std::size_t>(1, blocks_per_thread));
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
  std::vector<std::thread> helpers = start_threads(std::min(threads, blocks) - 1, drain);
  drain();
  for (std::thread& helper : helpers) helper.join();
#else
  pool().arena->execute([&] {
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
  std::vector<std::thread> helpers = start_threads(workers - 1, work);
  work();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace korvane::core
