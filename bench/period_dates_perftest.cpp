// How fast period cells become dates: ISO timestamps, plain dates and year-months read by
// hand, against the same cells through the date library's formats one after another (best
// of three). The formats cost a string stream per layout tried, which once made a table of
// timestamps 15x slower to audit than one of month labels.
//   korvane_period_dates_perftest    prints nanoseconds per cell for both readers
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "answer_audit/periods.hpp"

namespace {

// Processor time, not wall time: the bench machine is shared, and this runs on one thread.
double cpu_seconds_since(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

using korvane::answer_audit::parse_period_date;
using korvane::answer_audit::parse_period_date_by_formats;

std::vector<std::string> cells(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const int month = 1 + i % 12;
    const int day = 1 + i % 28;
    char text[64];
    switch (i % 3) {
      case 0:
        std::snprintf(text, sizeof text, "2024-%02d-%02dT%02d:%02d:%02dZ", month, day, i % 24,
                      i % 60, (i / 7) % 60);
        break;
      case 1: std::snprintf(text, sizeof text, "2024-%02d-%02d", month, day); break;
      default: std::snprintf(text, sizeof text, "%02d/%02d/2024", month, day); break;
    }
    out.emplace_back(text);
  }
  return out;
}

template <class Read>
double nanoseconds_per_cell(const std::vector<std::string>& texts, Read read) {
  double best = 1e18;
  for (int run = 0; run < 3; ++run) {
    std::size_t dates = 0;
    const std::clock_t start = std::clock();
    for (const std::string& text : texts) dates += read(text).has_value() ? 1 : 0;
    const double seconds = cpu_seconds_since(start);
    if (dates != texts.size()) return -1.0;
    best = std::min(best, seconds * 1e9 / static_cast<double>(texts.size()));
  }
  return best;
}

}  // namespace

int main() {
  const std::vector<std::string> texts = cells(300000);
  const double by_hand = nanoseconds_per_cell(texts, [](const std::string& t) {
    return parse_period_date(t);
  });
  const double by_formats = nanoseconds_per_cell(texts, [](const std::string& t) {
    return parse_period_date_by_formats(t);
  });
  if (by_hand < 0 || by_formats < 0) {
    std::fputs("a period cell was not read as a date\n", stderr);
    return 1;
  }
  std::printf("period dates: %.0f ns a cell, %.0f ns through the formats alone (%.0fx)\n",
              by_hand, by_formats, by_formats / by_hand);
  return 0;
}
