#include "answer_audit/csv_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer_audit/column_profile.hpp"
#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace korvane::answer_audit {
namespace {

using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

Rows read_all(CsvReader& reader) {
  Rows rows;
  std::vector<std::string> cells;
  while (reader.next(cells)) rows.push_back(cells);
  return rows;
}

// The outermost message and the one below it.
std::pair<std::string, std::string> error_of(const std::filesystem::path& path) {
  try {
    CsvReader reader(path);
    read_all(reader);
  } catch (const core::Error& error) {
    std::string cause;
    try {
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
  EXPECT_EQ(profiles[0].distinct_values, (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(profiles[0].numeric_ratio, 0.0);
  EXPECT_EQ(profiles[1].numeric_ratio, 4.0 / 5.0);
  EXPECT_EQ(profiles[2].numeric_ratio, 0.0);  // thousands separators are not plain numbers
  EXPECT_EQ(profiles[2].distinct_values.size(), 4U);
  EXPECT_EQ(profiles[3].numeric_ratio, 0.0);
  EXPECT_TRUE(profiles[3].distinct_values.empty());
}

TEST(ColumnProfile, MetricNameScoresAndPeriodNames) {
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
