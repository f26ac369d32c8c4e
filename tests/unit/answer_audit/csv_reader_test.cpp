/*
 * Checks reading a CSV table into trimmed records and profiling its columns. A reader takes the
 * header row when it is constructed and then hands out records through next() until it returns
 * false, so a broken header fails in the constructor and a broken record fails later. Fixed tables
 * pin down quoting, trimming and error texts, while generated ones are compared with what libcsv
 * makes of the same bytes. The last tests feed a reader to profile_columns and score column names.
 */
#include "answer_audit/csv_reader.hpp"

#include <csv.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "answer_audit/column_profile.hpp"
#include "core/error.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "support/temp_dir.hpp"

namespace korvane::answer_audit {
namespace {

using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// next() refills the same vector for each record, so every row is copied out before the following
// call.
Rows read_all(CsvReader& reader) {
  Rows rows;
  std::vector<std::string> cells;
  while (reader.next(cells)) rows.push_back(cells);
  return rows;
}

// The outermost message and the one below it.
std::pair<std::string, std::string> error_of(const std::filesystem::path& path) {
  try {
    // Construction belongs inside the try, because opening the file and reading the headers can
    // already throw.
    CsvReader reader(path);
    read_all(reader);
  } catch (const core::Error& error) {
    std::string cause;
    try {
      // An exception_ptr gives access to its exception only by rethrowing it. An error without a
      // cause leaves the second string empty.
      if (error.cause()) std::rethrow_exception(error.cause());
    } catch (const std::exception& inner) {
      cause = inner.what();
    }
    return {error.what(), cause};
  }
  return {"<no error>", ""};
}

TEST(CsvReader, QuotingTrimmingBlankLinesAndByteOrderMark) {
  TempDir dir;
  // Covers in one table a byte-order mark glued to the first header, mixed CR LF and LF, a blank
  // line that yields no record, blanks outside quotes, doubled quotes and a newline inside quotes.
  // The last cell is wrapped in no-break and em spaces, so trimming has to know Unicode blanks and
  // not just ASCII ones.
  const auto path = dir.write("t.csv",
                              "\xEF\xBB\xBF month , \"region\",revenue\r\n"
                              "2024-01,\"North, East\",\"1,200\"\r\n"
                              "\r\n"
                              "2024-02,  \"say \"\"hi\"\"\"  ,\t\n"
                              "2024-03,\"multi\nline\",\u00A0\u00A07\u2003\n");
  CsvReader reader(path);
  EXPECT_EQ(reader.headers(), (std::vector<std::string>{"month", "region", "revenue"}));
  EXPECT_EQ(read_all(reader), (Rows{{"2024-01", "North, East", "1,200"},
                                    {"2024-02", "say \"hi\"", ""},
                                    {"2024-03", "multi\nline", "7"}}));
}

// Records and quoted fields cut by the ends of the blocks the file is read in.
TEST(CsvReader, RecordsAcrossBlocks) {
  TempDir dir;
  std::string table = "id,note,pad\n";
  Rows expected;
  // Every record holds a quoted newline and doubled quotes, and the padding runs from 0 to 49
  // characters. Record lengths therefore keep shifting, so block ends can fall at many different
  // points of a record.
  for (int row = 0; row < 4000; ++row) {
    const std::string note = "line " + std::to_string(row) + ", then\n\"more\"";
    table += std::to_string(row) + ",\"line " + std::to_string(row) + ", then\n\"\"more\"\"\",  " +
             std::string(static_cast<std::size_t>(row % 50), 'x') + " \n";
    expected.push_back(
        {std::to_string(row), note, std::string(static_cast<std::size_t>(row % 50), 'x')});
  }
  // Keeps the table above 196,608 bytes, so shrinking the loop cannot quietly turn this into a
  // test of a small file.
  ASSERT_GT(table.size(), 3U << 16);
  CsvReader reader(dir.write("t.csv", table));
  EXPECT_EQ(read_all(reader), expected);
}

// What libcsv alone makes of `bytes` (after a byte-order mark): the records, then whether
// the parse failed.
std::pair<Rows, bool> libcsv_records(std::string_view bytes) {
  struct Sink {
    Rows rows;
    std::vector<std::string> record;
  } sink;
  // libcsv takes plain C callbacks, so the lambdas capture nothing and reach the sink through the
  // void pointer. Null text is replaced, because a std::string must not be built from a null
  // pointer.
  const auto on_field = [](void* text, std::size_t size, void* data) {
    static_cast<Sink*>(data)->record.emplace_back(
        text == nullptr ? "" : static_cast<const char*>(text), size);
  };
  const auto on_record = [](int, void* data) {
    auto* into = static_cast<Sink*>(data);
    into->rows.push_back(std::move(into->record));
    // A moved-from vector has an unspecified content; clearing it makes the next record start
    // empty.
    into->record.clear();
  };
  csv_parser parser{};
  // Strict mode turns a stray quote into an error, and the second flag does the same for a quoted
  // field still open at the end.
  csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // csv_parse returns how many bytes it consumed, so a smaller number means it stopped at an
  // error. csv_fini then delivers a last record that has no newline, and runs only if parsing got
  // that far.
  bool failed =
      csv_parse(&parser, bytes.data(), bytes.size(), on_field, on_record, &sink) != bytes.size();
  if (!failed) failed = csv_fini(&parser, on_field, on_record, &sink) != 0;
  csv_free(&parser);
  return {sink.rows, failed};
}

// Lines without quotes are cut by the reader itself; every table must still read as libcsv
// reads it, cells trimmed: blank lines, blanks around fields, CR LF, lone CRs, quotes
// anywhere, a last line without its newline.
TEST(CsvReader, ReadsAsLibcsvReads) {
  TempDir dir;
  const std::vector<std::string> cells = {"a",       " a ",        "\t",
                                          "",        "  ",         "\"a,b\"",
                                          " \"q\" ", "\"x\"\"y\"", "\"line\nbreak\"",
                                          "a\"b",    "\"open",     "\xC3\xA9",
                                          "x y"};
  const std::vector<std::string> ends = {"\n", "\r\n", "\r", "\n\n", "\n  \n", "\n\t\r\n"};
  // The fixed seed produces the same tables on each run, so a failure can be repeated.
  std::mt19937 random(7);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  for (int table = 0; table < 1000; ++table) {
    const std::size_t columns = 1 + random() % 3;
    std::string text = random() % 5 == 0 ? "\xEF\xBB\xBF" : "";
    const std::size_t lines = random() % 5;
    for (std::size_t line = 0; line < lines; ++line) {
      // Now and then a record with one field too many or too few.
      const std::size_t fields = random() % 7 == 0 ? columns + 1 - random() % 2 * 2 : columns;
      for (std::size_t field = 0; field < fields; ++field) {
        // Odd tables draw from the first five cells, which have no quotes, so the reader cuts all
        // of their lines itself. Even tables mix in quoted and malformed cells.
        text += (field > 0 ? "," : "") +
                pick(table % 2 == 0 ? cells
                                    : std::vector<std::string>(cells.begin(), cells.begin() + 5));
      }
      if (line + 1 < lines || random() % 2 == 0) text += pick(ends);
    }
    SCOPED_TRACE(::testing::PrintToString(text));
    const auto [records, failed] = libcsv_records(text);
    Rows expected;
    bool fails = failed;
    // Record 0 is the header and sets the width. Rows before the first mismatch stay in expected,
    // since the reader must still deliver them before it throws.
    for (std::size_t i = 1; i < records.size(); ++i) {
      if (records[i].size() != records[0].size()) {
        fails = true;
        break;
      }
      std::vector<std::string> row;
      for (const std::string& cell : records[i]) row.emplace_back(core::trim(cell));
      expected.push_back(row);
    }
    Rows read;
    bool threw = false;
    try {
      CsvReader reader(dir.write("t.csv", text));
      std::vector<std::string> header;
      // Without records the loop runs over header itself, which is empty, so nothing is appended
      // to a vector while it is being iterated.
      for (const std::string& name : records.empty() ? header : records[0]) {
        header.emplace_back(core::trim(name));
      }
      EXPECT_EQ(reader.headers(), header);
      std::vector<std::string> row;
      while (reader.next(row)) read.push_back(row);
    } catch (const core::Error&) {
      threw = true;
    }
    EXPECT_EQ(read, expected);
    EXPECT_EQ(threw, fails || records.empty());
  }
}

TEST(CsvReader, HeaderOnlyTableHasNoRecords) {
  TempDir dir;
  CsvReader reader(dir.write("t.csv", "a,b\n"));
  EXPECT_EQ(reader.headers().size(), 2U);
  EXPECT_TRUE(read_all(reader).empty());
}

TEST(CsvReader, BrokenFilesFailWithTheirContext) {
  TempDir dir;
  const struct {
    std::string name;
    std::string text;
    std::string error;
    std::string cause;
  } cases[] = {
      {"empty.csv", "", "CSV has no headers", ""},
      {"blank.csv", "\n\r\n", "CSV has no headers", ""},
      {"ragged.csv", "a,b\n1,2\n3\n", "reading record from ",
       "found record with 1 fields, but the header has 2 fields"},
      {"long.csv", "a,b\n1,2,3\n", "reading record from ",
       "found record with 3 fields, but the header has 2 fields"},
      {"latin1.csv", "a,b\n1,caf\xE9\n", "reading record from ", "invalid UTF-8 in a record"},
      {"latin1_header.csv", "caf\xE9,b\n1,2\n", "reading headers from ",
       "invalid UTF-8 in the header row"},
      {"open_quote.csv", "a,b\n1,\"never closed\n", "reading record from ",
       "error parsing data while strict checking enabled"},
      {"stray_quote.csv", "a,b\n1,5\" screen\n", "reading record from ",
       "error parsing data while strict checking enabled"},
      {"after_quote.csv", "a,b\n1,\"x\"y\n", "reading record from ",
       "error parsing data while strict checking enabled"},
      {"header_quote.csv", "a,\"b\n", "reading headers from ",
       "error parsing data while strict checking enabled"},
  };
  for (const auto& c : cases) {
    const auto path = dir.write(c.name, c.text);
    const auto [error, cause] = error_of(path);
    // An expected error ending in a space is a prefix that the file's path completes, as in
    // "reading record from " plus the path; the others are whole messages.
    EXPECT_EQ(error, c.error.ends_with(' ') ? c.error + path.string() : c.error) << c.name;
    EXPECT_EQ(cause, c.cause) << c.name;
  }
  const auto missing = dir.path() / "missing.csv";
  EXPECT_EQ(error_of(missing), std::make_pair("opening CSV data " + missing.string(),
                                              std::string("No such file or directory")));
}

TEST(ColumnProfile, DistinctValuesAndNumericRatio) {
  TempDir dir;
  const auto path = dir.write("t.csv",
                              "region,revenue,formatted,blank\n"
                              "b,1.5,\"1,200\",\n"
                              "a,-2e3,\"2,400\",\n"
                              "b,nan,\"3,600\",\n"
                              ",x,\"4,800\",\n"
                              "B,+inf,,\n");
  CsvReader reader(path);
  const std::vector<ColumnProfile> profiles = profile_columns(reader);
  ASSERT_EQ(profiles.size(), 4U);
  EXPECT_EQ(profiles[0].name, "region");
  // Distinct values are in byte order, so B comes before a, and the empty cell is left out.
  EXPECT_EQ(profiles[0].distinct_values, (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(profiles[0].numeric_ratio, 0.0);
  // 1.5, -2e3, nan and +inf count as numbers and x does not, hence 4 of 5.
  EXPECT_EQ(profiles[1].numeric_ratio, 4.0 / 5.0);
  EXPECT_EQ(profiles[2].numeric_ratio, 0.0);  // thousands separators are not plain numbers
  EXPECT_EQ(profiles[2].distinct_values.size(), 4U);
  // A column with nothing but empty cells gets ratio 0 instead of a division by zero.
  EXPECT_EQ(profiles[3].numeric_ratio, 0.0);
  EXPECT_TRUE(profiles[3].distinct_values.empty());
}

// Plain digits are counted without from_chars; every cell must still count as parse_f64 reads it.
TEST(ColumnProfile, NumericCellsAsParseF64ReadsThem) {
  const std::vector<std::string> cells = {
      "7",     "-7", "007", "5.",  "5.25", "-.5", ".5",  "1e5",        "2E-3",  "1.5e",
      "12-01", "-",  "5.x", "nan", "inf",  "+3",  "1,2", "2024-03-05", "3.0.1", "1e400"};
  TempDir dir;
  std::string table = "n\n";
  double numbers = 0;
  for (const std::string& cell : cells) {
    // The quotes keep "1,2" a single cell instead of two fields.
    table += "\"" + cell + "\"\n";
    numbers += core::parse_f64(cell) ? 1 : 0;
  }
  CsvReader reader(dir.write("t.csv", table));
  EXPECT_EQ(profile_columns(reader)[0].numeric_ratio, numbers / static_cast<double>(cells.size()));
}

TEST(ColumnProfile, MetricNameScoresAndPeriodNames) {
  // Points accumulate over a name and can cancel in part: MRR_ratio ends at 50, below revenue at
  // 100, while conversion_rate alone goes to -50. Case does not matter, and a name without known
  // words stays at 0.
  const struct {
    const char* name;
    std::int64_t score;
  } scores[] = {
      {"revenue", 100},
      {"Units", 10},
      {"conversion_rate", -50},
      {"Sales_USD", 140},
      {"gross_value_amount", 200},
      {"session_clicks", -60},
      {"orders", 10},
      {"region", 0},
      {"MRR_ratio", 50},
  };
  for (const auto& c : scores) EXPECT_EQ(metric_name_score(c.name), c.score) << c.name;
  for (const char* name :
       {"Period", "order_date", "timestamp", "MONTH", "quarter", "fiscal_year", "iso_week"}) {
    EXPECT_TRUE(is_period_like(name)) << name;
  }
  for (const char* name : {"region", "revenue", "day"}) EXPECT_FALSE(is_period_like(name)) << name;
}

}  // namespace
}  // namespace korvane::answer_audit
