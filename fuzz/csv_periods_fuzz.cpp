// The CSV table reader and the period parser over every cell it yields.

#include <string>
#include <vector>

#include "answer_audit/csv_reader.hpp"
#include "answer_audit/periods.hpp"
#include "core/error.hpp"
#include "fuzz_input.hpp"

namespace {

// Runs on the header row as well as on each record, so column names reach the same parsers as data
// cells.
void parse_periods(const std::vector<std::string>& cells) {
  using korvane::answer_audit::Granularity;
  for (const std::string& cell : cells) {
    korvane::answer_audit::parse_period_date(cell);
    // Bucketing is tried whether or not the cell parsed as a date, since that result is dropped.
    for (Granularity g : {Granularity::Raw, Granularity::Month, Granularity::Week}) {
      korvane::answer_audit::bucket_period(cell, g);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    korvane::answer_audit::CsvReader reader(korvane::fuzz::as_file(data, size, "data.csv"));
    parse_periods(reader.headers());
    std::vector<std::string> cells;
    while (reader.next(cells)) parse_periods(cells);
  } catch (const korvane::core::Error&) {
  }
  // A core::Error also ends here as a normal outcome; any other exception type escapes and stops
  // the run.
  return 0;
}
