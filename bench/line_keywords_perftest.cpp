// How finding the keyword runs of chunks cut from one long line grows with the line: 10^6 and
// 10^7 bytes, every chunk of about 200 words looked up (best of five, in CPU time). Counting each chunk's
// runs from the start of its line once made optimize on a long line quadratic; the exponent
// must stay near 1.
//   korvane_line_keywords_perftest    prints both times and the growth exponent
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ranking/line_keywords.hpp"

namespace {

using korvane::chunker::Chunk;

double seconds_for(std::size_t bytes) {
  std::string line;
  for (std::size_t i = 0; line.size() < bytes; ++i) line += "w" + std::to_string(i % 5000) + " ";
  line.pop_back();
  const std::vector<korvane::loader::Document> documents = {{"long.md", {}, line, {}, {}}};
  const korvane::ranking::LineKeywords known(documents);
  // Chunks of 200 words, each starting at a word.
  std::vector<Chunk> chunks;
  std::size_t begin = 0;
  while (begin < line.size()) {
    std::size_t end = begin;
    for (int words = 0; words < 200 && end < line.size(); ++words) {
      end = line.find(' ', end + 1);
      if (end == std::string::npos) end = line.size();
    }
    Chunk chunk;
    chunk.text = line.substr(begin, end - begin);
    chunk.lines = {0, 0, 1, begin, end};
    chunks.push_back(std::move(chunk));
    begin = end + 1;
  }
  // CPU time of this thread, so that other work on the machine does not count.
  const auto cpu_seconds = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  };
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    std::size_t runs = 0;
    const double start = cpu_seconds();
    for (const Chunk& chunk : chunks) {
      const auto found = known.find(chunk);
      if (!found) return -1.0;
      runs += found->size();
    }
    const double elapsed = cpu_seconds() - start;
    if (runs < chunks.size()) return -1.0;
    best = std::min(best, elapsed);
  }
  return best;
}

}  // namespace

int main() {
  const double small = seconds_for(1'000'000);
  const double large = seconds_for(10'000'000);
  if (small < 0 || large < 0) {
    std::fputs("LineKeywords::find missed a chunk of the line\n", stderr);
    return 1;
  }
  std::printf("LineKeywords::find on one line: 10^6 bytes %.4f s, 10^7 bytes %.4f s, exponent %.2f\n",
              small, large, std::log10(large / small));
  return 0;
}
