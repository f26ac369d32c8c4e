#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace korvane::core {

// The number of threads independent work may use: KORVANE_THREADS when set and not empty (a
// whole number from 1 to 1024), else the machine's hardware concurrency. Read once per
// process; a value that is not such a number is an error, thrown by every call. Where the
// system lets fewer threads start, the loops and pipelines below use fewer.
std::size_t thread_count();

// Runs body(begin, end) over contiguous blocks that cover [0, count) in order, about
// `blocks_per_thread` blocks for each thread of the pool, at most `count`. The pool is started
// on first use with as many of thread_count() threads as the system lets start then. With one
// thread (set, or all that could start), or one block, everything runs on the calling thread
// in one call and no pool is started; so it does when called from a block of a loop that has
// a block for every thread. Every block runs even when another throws; the exception of the
// lowest block is then rethrown, which is the one a sequential loop would have met first.
// Bodies must write only to what their own indices own.
void parallel_blocks(std::size_t count, std::size_t blocks_per_thread,
                     const std::function<void(std::size_t begin, std::size_t end)>& body);

// parallel_blocks with one body call per index.
void parallel_for(std::size_t count, const std::function<void(std::size_t index)>& body);

// Takes every index of [0, count) through three steps on up to `workers` threads (at most
// thread_count(), and only those the system lets start: at worst the calling thread alone),
// each thread taking the next index as soon as it is done with one:
// prepare(i) and finish(i) run alongside the steps of other indices, commit(i) runs alone and
// in index order, after prepare(i) and before finish(i). Loops started inside the steps run
// on their own thread, unless there is one worker: then every step runs on the calling
// thread, index after index, and loops inside may use every thread. A prepare or commit that
// throws stops the commits at that index's turn, where a sequential loop would stop; a finish
// that throws stops them at once. The exception of the lowest failing index is rethrown once
// the steps under way are done.
void ordered_pipeline(std::size_t count, std::size_t workers,
                      const std::function<void(std::size_t index)>& prepare,
                      const std::function<void(std::size_t index)>& commit,
                      const std::function<void(std::size_t index)>& finish);

// parallel_blocks where each block returns what it made: those results, in block order.
// `ready`, when given, sees each result in block order as soon as the blocks before it are
// done, while later blocks still run: work that must go through the results in order then
// waits only for the last block. It runs on one thread at a time, and a thread finishing a
// block meanwhile goes on to the next block; once it throws, it sees no further result.
template <class Result>
std::vector<Result> map_blocks(
    std::size_t count, std::size_t blocks_per_thread,
    const std::function<Result(std::size_t begin, std::size_t end)>& body,
    const std::function<void(Result& result)>& ready = {}) {
  std::vector<Result> results;
  // Results whose blocks are not next in order yet, by first index, with their end.
  std::map<std::size_t, std::pair<std::size_t, Result>> waiting;
  std::size_t next = 0;  // first index of the next block in order
  std::mutex mutex;
  parallel_blocks(count, blocks_per_thread, [&](std::size_t begin, std::size_t end) {
    Result result = body(begin, end);
    std::unique_lock lock(mutex);
    waiting.emplace(begin, std::pair(end, std::move(result)));
    // `next` moves on only after `ready` returns: until then no other thread finds the next
    // result, so one hands them over at a time and none past a `ready` that threw.
    while (!waiting.empty() && waiting.begin()->first == next) {
      auto taken = waiting.extract(waiting.begin());
      auto& [block_end, made] = taken.mapped();
      lock.unlock();
      if (ready) ready(made);
      lock.lock();
      next = block_end;
      results.push_back(std::move(made));
    }
  });
  return results;
}

}  // namespace korvane::core
