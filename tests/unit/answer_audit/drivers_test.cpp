/*
 * Checks the path from a table's metric cells to sorted drivers. parse_metric_value turns one cell
 * into a number, and aggregate_drivers sums those numbers per segment for the two compared
 * periods, then derives deltas, shares and order. spec_for() describes tables whose columns are
 * named period and revenue, so the tables here need those headers. The error tests start from the
 * same spec and spoil one setting at a time.
 */
#include "answer_audit/drivers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/error_of.hpp"
#include "support/temp_dir.hpp"

namespace korvane::answer_audit {
namespace {

using testing::TempDir;

using testing::error_of;

// Currency signs are taken off the front, even several in a row, and commas are dropped wherever
// they stand, so "1,,2" is 12. Parentheses negate once however deep they are: "((3))" is -3, while
// "(-4)" negates a negative and gives 4. The sign must stand outside them, which is why "$(1,200)"
// is read and "($1,200)" refused.
TEST(ParseMetricValue, SeparatorsCurrencyAndAccountingParentheses) {
  const struct {
    const char* cell;
    double value;
  } cases[] = {
      {"1,234.50", 1234.5}, {"$99", 99},        {"\u20AC1,000", 1000}, {"(250)", -250},
      {"$(1,200)", -1200},  {" \u00A342 ", 42}, {"$$\u00A57", 7},      {"((3))", -3},
      {"-5", -5},           {"+1e3", 1000},     {"1,,2", 12},          {"(-4)", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_metric_value(c.cell), c.value) << c.cell;
  // NaN is accepted as a number, and as it never equals itself it cannot sit in the table above.
  EXPECT_TRUE(std::isnan(parse_metric_value("NaN")));
  for (const char* bad : {"($1,200)", "100\u20AC", "", "()", "12 345", "1.2.3", "0x10", "$"}) {
    // The message quotes the cell as written, before signs and commas are removed.
    EXPECT_EQ(error_of([&] { parse_metric_value(bad); }),
              std::string("invalid numeric metric '") + bad + "'")
        << bad;
  }
}

AuditSpec spec_for(const std::filesystem::path& data, std::vector<std::string> group_by,
                   std::string baseline = "Q1", std::string current = "Q2",
                   Granularity granularity = Granularity::Raw) {
  AuditSpec audit_spec;
  audit_spec.data = data;
  audit_spec.metric = "revenue";
  audit_spec.period_col = "period";
  audit_spec.baseline = std::move(baseline);
  audit_spec.current = std::move(current);
  audit_spec.group_by = std::move(group_by);
  audit_spec.granularity = granularity;
  return audit_spec;
}

std::vector<std::string> labels(const Aggregation& aggregation) {
  std::vector<std::string> out;
  for (const Driver& driver : aggregation.drivers) out.push_back(driver.label);
  return out;
}

TEST(AggregateDrivers, SumsPerSegmentAndSortsByAbsoluteDelta) {
  TempDir dir;
  const auto data = dir.write("t.csv",
                              "period,region,channel,revenue\n"
                              "Q1,North,web,100\n"
                              "Q2,North,web,\"$1,150\"\n"
                              "Q1,South,web,50\n"
                              "Q2,South,web,10\n"
                              "Q1,North,store,(20)\n"
                              "Q2,North,store,30\n"
                              "Q3,South,web,not a number\n"  // other periods are never parsed
                              "Q2,East,web,40\n"
                              "Q1,West,web,40\n");
  // North goes from 100 - 20 = 80 to 1150 + 30 = 1180, a delta of 1100. East adds 40, South and
  // West lose 40 each, so the total is 1060. A segment absent from one period counts as 0 there.
  const Aggregation by_region = aggregate_drivers(spec_for(data, {"region"}));
  // East +40 and West -40 tie and keep their key order.
  EXPECT_EQ(labels(by_region), (std::vector<std::string>{"North", "East", "South", "West"}));
  EXPECT_EQ(by_region.total_delta, 1060.0);
  const Driver& north = by_region.drivers[0];
  EXPECT_EQ(north.group_values, std::vector<std::string>{"North"});
  EXPECT_EQ(north.baseline, 80.0);
  EXPECT_EQ(north.current, 1180.0);
  EXPECT_EQ(north.delta, 1100.0);
  // Equality is exact, so the expectation divides first and multiplies by 100 afterwards; another
  // order could differ in the last bit.
  EXPECT_EQ(north.contribution_pct, 1100.0 / 1060.0 * 100.0);
  EXPECT_EQ(by_region.drivers[1].baseline, 0.0);  // East: only in the current period
  EXPECT_EQ(by_region.drivers[3].current, 0.0);   // West: only in the baseline period
  EXPECT_EQ(by_region.drivers[3].contribution_pct, -40.0 / 1060.0 * 100.0);
  EXPECT_EQ(by_region.skipped_rows, 0U);

  const Aggregation by_both = aggregate_drivers(spec_for(data, {"region", "channel"}));
  // North | web moves by 1050 and North | store by 50, from -20 to 30; the remaining three tie at
  // 40 and keep key order.
  EXPECT_EQ(labels(by_both), (std::vector<std::string>{"North | web", "North | store", "East | web",
                                                       "South | web", "West | web"}));
  EXPECT_EQ(by_both.drivers[0].group_values, (std::vector<std::string>{"North", "web"}));
}

TEST(AggregateDrivers, ZeroTotalGivesZeroContributions) {
  TempDir dir;
  const auto data = dir.write("t.csv",
                              "period,region,revenue\n"
                              "Q1,a,0\nQ2,a,50\nQ1,b,50\nQ2,b,0\n");
  // a gains 50 and b loses 50, so there is no total to take shares of.
  const Aggregation result = aggregate_drivers(spec_for(data, {"region"}));
  EXPECT_EQ(result.total_delta, 0.0);
  for (const Driver& driver : result.drivers) EXPECT_EQ(driver.contribution_pct, 0.0);
  EXPECT_EQ(labels(result), (std::vector<std::string>{"a", "b"}));
}

TEST(AggregateDrivers, UnparseablePeriodsAreSkippedByMonthOnly) {
  TempDir dir;
  const auto data = dir.write("t.csv",
                              "period,region,revenue\n"
                              "2024-01-05,a,1\n2024-02-05,a,3\nsoon,a,100\n,a,100\nlater,b,9\n");
  // "soon" and "later" have no month and are counted as skipped, so their 100 and 9 stay out of
  // the sum and the total is 3 - 1 = 2.
  const Aggregation by_month =
      aggregate_drivers(spec_for(data, {"region"}, "2024-01", "2024-02", Granularity::Month));
  EXPECT_EQ(by_month.skipped_rows, 2U);  // the empty cell is not counted
  EXPECT_EQ(by_month.total_delta, 2.0);
  // Raw labels need no date, so the same two words now serve as the periods themselves.
  const Aggregation raw = aggregate_drivers(spec_for(data, {"region"}, "soon", "later"));
  EXPECT_EQ(raw.skipped_rows, 0U);
  EXPECT_EQ(labels(raw), (std::vector<std::string>{"a", "b"}));
}

TEST(AggregateDrivers, Errors) {
  TempDir dir;
  const auto data = dir.write("t.csv", "period,region,revenue\nQ1,a,1\nQ2,a,$x\nQ3,a,2\n");
  const auto fails = [&](AuditSpec audit_spec) {
    return error_of([&] { aggregate_drivers(audit_spec); });
  };
  EXPECT_EQ(fails(spec_for(data, {"region"})), "invalid numeric metric '$x'");
  // The bad cell $x lies in Q2, outside both requested periods, so the lack of rows is reported
  // instead of the number.
  EXPECT_EQ(fails(spec_for(data, {"region"}, "Q0", "Q4")),
            "no rows found for baseline 'Q0' and current 'Q4'");
  EXPECT_EQ(fails(spec_for(data, {})), "answer-audit requires at least one --group-by column");
  AuditSpec negative = spec_for(data, {"region"});
  negative.weak_contribution_threshold = -0.5;
  EXPECT_EQ(fails(negative), "weak_contribution_threshold must be >= 0");
  AuditSpec metric = spec_for(data, {"region"});
  // Column names are matched with their case, so Revenue does not find revenue.
  metric.metric = "Revenue";
  EXPECT_EQ(fails(metric), "metric column 'Revenue' not found");
  AuditSpec period = spec_for(data, {"region"});
  period.period_col = "when";
  EXPECT_EQ(fails(period), "period column 'when' not found");
  EXPECT_EQ(fails(spec_for(data, {"region", "channel"})), "group-by column 'channel' not found");
}

}  // namespace
}  // namespace korvane::answer_audit
