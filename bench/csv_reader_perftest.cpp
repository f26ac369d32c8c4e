// How fast the CSV reader hands out records: a table of 7 columns and one of 200, each about
// 20 MB, read whole (best of three). Cells used to be copied into fresh strings one by one;
// they are views into the reader's buffer now.
//   korvane_csv_reader_perftest    prints MB/s and nanoseconds per cell for both tables
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "answer_audit/csv_reader.hpp"

namespace {

// Processor time, not wall time: the bench machine is shared, and this runs on one thread.
double cpu_seconds_since(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

namespace fs = std::filesystem;

// A table of `columns` columns and about `bytes` bytes.
fs::path write_table(const fs::path& path, int columns, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string row;
  for (int c = 0; c < columns; ++c) row += (c == 0 ? "" : ",") + std::string("c") + std::to_string(c);
  out << row << '\n';
  std::size_t written = row.size() + 1;
  for (int r = 0; written < bytes; ++r) {
    row.clear();
    for (int c = 0; c < columns; ++c) {
      if (c > 0) row += ',';
      row += c == 1 ? "2024-03-05T10:20:30Z" : std::to_string((r * 31 + c * 7) % 1000);
    }
    out << row << '\n';
    written += row.size() + 1;
  }
  return path;
}

void report(const char* name, const fs::path& path) {
  double best = 1e18;
  std::size_t cells_read = 0;
  for (int run = 0; run < 3; ++run) {
    const std::clock_t start = std::clock();
    korvane::answer_audit::CsvReader reader{korvane::answer_audit::CsvData(path)};
    std::vector<std::string_view> cells;
    std::size_t count = 0;
    while (reader.next(cells)) count += cells.size();
    best = std::min(best, cpu_seconds_since(start));
    cells_read = count;
  }
  const double megabytes = static_cast<double>(fs::file_size(path)) / 1e6;
  std::printf("csv reader, %s: %.0f MB/s, %.1f ns a cell\n", name, megabytes / best,
              best * 1e9 / static_cast<double>(std::max<std::size_t>(cells_read, 1)));
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / "korvane_csv_reader_perftest";
  fs::create_directories(dir);
  report("7 columns", write_table(dir / "narrow.csv", 7, 20'000'000));
  report("200 columns", write_table(dir / "wide.csv", 200, 20'000'000));
  fs::remove_all(dir);
  return 0;
}
