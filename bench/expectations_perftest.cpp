// How build_expectations grows with the number of queries: 10^4 and 10^5 queries, each with
// one expected document and a retrieval of its own, timed apart (best of three). Looking each
// query's retrieval up by a scan once made 10^5 queries take minutes; the exponent must stay
// near 1.
//   korvane_expectations_perftest    prints both times and the growth exponent
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "retrieval/simulation.hpp"

namespace {

using korvane::retrieval::QuerySpec;
using korvane::retrieval::RetrievalResult;

double seconds_for(int count) {
  std::vector<QuerySpec> specs;
  std::vector<RetrievalResult> retrievals;
  for (int i = 0; i < count; ++i) {
    const std::string id = "q" + std::to_string(i);
    specs.push_back({id, "text", {"doc" + std::to_string(i % 7) + ".md"}});
    retrievals.push_back({id, "text", {{"doc" + std::to_string(i % 5) + ".md#0", 1, 0.5F}}});
  }
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto rows = korvane::retrieval::build_expectations(specs, retrievals, 5);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (rows.size() != static_cast<std::size_t>(count)) return -1.0;
    best = std::min(best, elapsed.count());
  }
  return best;
}

}  // namespace

int main() {
  const double small = seconds_for(10000);
  const double large = seconds_for(100000);
  if (small < 0 || large < 0) {
    std::fputs("build_expectations lost rows\n", stderr);
    return 1;
  }
  std::printf("build_expectations: 10^4 queries %.4f s, 10^5 queries %.4f s, exponent %.2f\n",
              small, large, std::log10(large / small));
  return 0;
}
