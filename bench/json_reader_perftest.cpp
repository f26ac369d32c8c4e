// How the JSON reader grows with the size of its input: an events array of 10^5 and 10^6
// small objects, and the same events as one object keyed by id, each read on its own (best of
// three). The parser's callback interface and ordered_json's name lookup once made both
// quadratic; the exponents must stay near 1.
//   korvane_json_reader_perftest    prints the times and the growth exponents
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "model/json_reader.hpp"

namespace {

std::string events(int count, bool keyed) {
  std::string text = keyed ? "{\"events\": {" : "{\"events\": [";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    if (keyed) text += "\"evt-" + std::to_string(i) + "\": ";
    text += R"({"type": "token", "seq": )" + std::to_string(i) + R"(, "delta": "word"})";
  }
  return text + (keyed ? "}}" : "]}");
}

double seconds_for(int count, bool keyed) {
  const std::string text = events(count, keyed);
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const korvane::model::Json value = korvane::model::parse_json(text);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (value.at("events").size() != static_cast<std::size_t>(count)) return -1.0;
    best = std::min(best, elapsed.count());
  }
  return best;
}

}  // namespace

int main() {
  for (const bool keyed : {false, true}) {
    const double small = seconds_for(100000, keyed);
    const double large = seconds_for(1000000, keyed);
    if (small < 0 || large < 0) {
      std::fputs("the JSON reader lost events\n", stderr);
      return 1;
    }
    std::printf("JSON reader, events %s: 10^5 %.4f s, 10^6 %.4f s, exponent %.2f\n",
                keyed ? "keyed by id" : "in an array", small, large, std::log10(large / small));
  }
  return 0;
}
