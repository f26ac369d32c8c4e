/*
 * Checks how an audit request and its CSV resolve into a full spec: which metric, periods and
 * groups are inferred, which notes are kept, and which error is reported. Each test writes small
 * tables to its own TempDir, builds a request by hand or from a shared helper, and resolves it.
 * Failures are compared as message text, so wording and precedence are both pinned. The last test
 * carries the spec on into driver aggregation, where sums gathered while resolving must equal
 * those of a second read.
 */
#include "answer_audit/audit_spec.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "answer_audit/drivers.hpp"
#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace korvane::answer_audit {
namespace {

using testing::TempDir;

// Sets no column, period or grouping, so all of them must be inferred; a test that wants one fixed
// assigns it afterwards.
AuditRequest auto_request(const std::filesystem::path& data) {
  AuditRequest request;
  request.data = data;
  request.auto_infer = true;
  request.answer = "a";
  return request;
}

// Drops the resolved spec and keeps only the message. An exception other than core::Error passes
// through and fails the test.
std::string error_of(const AuditRequest& request) {
  try {
    resolve_audit_spec(request);
  } catch (const core::Error& error) {
    return error.what();
  }
  return "<no error>";
}

TEST(ResolveAuditSpec, AutoInfersMetricPeriodBaselineCurrentAndGroups) {
  TempDir dir;
  const auto data = dir.write("t.csv",
                              "month,region,revenue,units\n"
                              "2024-01,North,10,1\n"
                              "2024-02,South,20,2\n"
                              "2024-03,North,30,3\n");
  const AuditSpec audit_spec = resolve_audit_spec(auto_request(data));
  EXPECT_EQ(audit_spec.metric, "revenue");
  EXPECT_EQ(audit_spec.period_col, "month");
  EXPECT_EQ(audit_spec.baseline, "2024-01");
  EXPECT_EQ(audit_spec.current, "2024-03");
  // units is numeric, but it is not the chosen metric and its three distinct cells make it a
  // usable group.
  EXPECT_EQ(audit_spec.group_by, (std::vector<std::string>{"region", "units"}));
  EXPECT_EQ(audit_spec.granularity, Granularity::Raw);
  // Compared as a whole vector, so the order of the notes counts too.
  EXPECT_EQ(audit_spec.auto_notes,
            (std::vector<std::string>{"auto metric: revenue", "auto period_col: month",
                                      "auto baseline: 2024-01", "auto current: 2024-03",
                                      "period granularity: raw", "auto group_by: region,units"}));
}

TEST(ResolveAuditSpec, MetricCandidatesByScoreThenName) {
  TempDir dir;
  const struct {
    std::string header;
    std::string metric;
  } cases[] = {
      {"k,value,amount,conversion_rate", "amount"},  // equal scores: byte order
      {"k,conversion_rate,visits", "visits"},        // -30 beats -50
      {"k,conversion_rate", "conversion_rate"},      // negative, but the only candidate
      {"k,year,Revenue", "Revenue"},                 // period-like names never count
  };
  for (const auto& c : cases) {
    std::string text = c.header + "\n";
    // One more column than commas: "k,conversion_rate,visits" has two commas, so three columns and
    // rows such as "a,1,1".
    const std::size_t columns =
        static_cast<std::size_t>(std::count(c.header.begin(), c.header.end(), ',')) + 1;
    // Two different keys, because a period column needs at least two distinct values.
    for (const char* key : {"a", "b"}) {
      text += key;
      for (std::size_t i = 1; i < columns; ++i) text += ",1";
      text += "\n";
    }
    AuditRequest request = auto_request(dir.write("t.csv", text));
    // Fixing period and group leaves the metric as the only column to infer. Grouping could not be
    // inferred here: every column but k holds nothing but 1.
    request.period_col = "k";
    request.group_by = {"k"};
    EXPECT_EQ(resolve_audit_spec(request).metric, c.metric) << c.header;
  }
}

TEST(ResolveAuditSpec, GivenColumnsAreExactAndDeduplicated) {
  TempDir dir;
  AuditRequest request;
  // The header cells are padded, "q " and " region", yet the names given without spaces must find
  // them.
  request.data = dir.write("t.csv", "q , region,sales\nQ1,a,\"1,200\"\nQ2,b,\"1,300\"\n");
  request.metric = "sales";  // no plain numbers, yet a valid explicit metric
  request.period_col = "q";
  request.baseline = "Q1";
  request.current = "Q2";
  // The repeat of region goes, first appearances keep their order, and the period column may also
  // be a group.
  request.group_by = {"region", "q", "region"};
  // Case and surrounding space are forgiven in the granularity, unlike the case of a column name
  // below.
  request.period_granularity = " RAW";
  const AuditSpec audit_spec = resolve_audit_spec(request);
  EXPECT_EQ(audit_spec.group_by, (std::vector<std::string>{"region", "q"}));
  EXPECT_TRUE(audit_spec.auto_notes.empty());
  request.group_by = {"Region"};
  EXPECT_EQ(error_of(request), "column 'Region' not found in CSV");
}

TEST(ResolveAuditSpec, Errors) {
  TempDir dir;
  const auto data = dir.write("t.csv", "period,region,revenue\nQ1,a,1\nQ2,b,2\n");
  const auto one_value = dir.write("one.csv", "period,region,revenue\nQ1,a,1\nQ1,a,2\n");
  const auto text_only = dir.write("text.csv", "period,region,note\nQ1,a,x\nQ2,b,y\n");
  // k has a single distinct value and revenue is taken as the metric, so no column is left for the
  // period.
  const auto no_period = dir.write("np.csv", "k,revenue\na,1\na,2\n");
  // p becomes the period and revenue the metric; a never varies, so nothing remains to group by.
  const auto constant = dir.write("c.csv", "p,a,revenue\nQ1,x,1\nQ2,x,2\n");
  const auto empty = dir.write("empty.csv", "");
  const auto header_only = dir.write("h.csv", "period,region,revenue\n");

  AuditRequest given;
  given.data = data;
  given.metric = "revenue";
  given.period_col = "period";
  given.baseline = "Q1";
  given.current = "Q2";
  given.group_by = {"region"};
  given.answer = "a";
  // The unchanged request must resolve, so that each error below comes from the one change its
  // case makes.
  EXPECT_EQ(error_of(given), "<no error>");

  // Takes the request by value, so every case starts from an unmodified copy.
  const auto with = [](AuditRequest request, auto change) {
    change(request);
    return request;
  };
  const struct {
    AuditRequest request;
    std::string error;
  } cases[] = {
      {with(given, [](auto& r) { r.weak_contribution_threshold = -0.01; }),
       "weak_contribution_threshold must be >= 0"},
      {with(given, [](auto& r) { r.period_granularity = "day"; }),
       "unsupported period granularity 'day'"},
      {with(given, [&](auto& r) { r.data = empty; }), "CSV has no headers"},
      {with(given, [](auto& r) { r.metric = "Revenue"; }), "column 'Revenue' not found in CSV"},
      {with(given, [](auto& r) { r.metric.reset(); }), "missing --metric (or use --auto)"},
      {with(given, [](auto& r) { r.period_col = "when"; }), "column 'when' not found in CSV"},
      {with(given, [](auto& r) { r.period_col.reset(); }), "missing --period-col (or use --auto)"},
      {with(given,
            [](auto& r) {
              r.group_by = {"region", "channel"};
            }),
       "column 'channel' not found in CSV"},
      {with(given, [](auto& r) { r.group_by.clear(); }),
       "answer-audit requires --group-by (or use --auto)"},
      {with(given, [&](auto& r) { r.data = one_value; }),
       "period column 'period' must contain at least two values"},
      {with(given, [&](auto& r) { r.data = header_only; }),
       "period column 'period' must contain at least two values"},
      {with(auto_request(text_only), [](auto&) {}), "could not infer numeric metric column"},
      {with(auto_request(no_period), [](auto& r) { r.metric = "revenue"; }),
       "could not infer period column"},
      {with(auto_request(constant), [](auto&) {}),
       "could not infer group-by columns; pass --group-by explicitly"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.request), c.error) << c.error;
}

// --auto asks only whether a column has 2 to 32 (a period) or 2 to 100 (a group) distinct
// cells, so the scan keeps no more than that: the counts just past either bound decide.
TEST(ResolveAuditSpec, AutoDistinctBoundsWithoutPeriodNames) {
  TempDir dir;
  std::string table = "k33,q32,g101,g100,revenue\n";
  // 101 rows are the fewest that give g101 its 101 distinct cells, one past the group bound.
  for (int row = 0; row < 101; ++row) {
    // Zero padding keeps q00 to q31 in the same order by text as by number. The last row holds q04
    // (100 % 32), so a current of q31 is not simply the last cell.
    table += fmt::format("k{},q{:02},g{},g{},{}\n", row % 33, row % 32, row, row % 100, row);
  }
  const AuditSpec audit_spec = resolve_audit_spec(auto_request(dir.write("t.csv", table)));
  EXPECT_EQ(audit_spec.period_col, "q32");
  EXPECT_EQ(audit_spec.baseline, "q00");
  EXPECT_EQ(audit_spec.current, "q31");
  // k33 is one value too many for a period but fits a group; g101 fits neither.
  EXPECT_EQ(audit_spec.group_by, (std::vector<std::string>{"k33", "g100"}));
}

// Options that name every column and period let the first read sum the drivers too; what
// fails is still reported in the order two reads report it.
TEST(ResolveAuditSpec, OneReadWhenEverythingIsGiven) {
  TempDir dir;
  AuditRequest request;
  request.metric = "revenue";
  request.period_col = "day";
  // A day and a month are both accepted under month granularity: this one stands for January 2024.
  request.baseline = "2024-01-15";
  request.current = "2024-02";
  request.period_granularity = "month";
  request.group_by = {"region", "region"};
  request.answer = "a";
  // Group a goes from 1 to 5, a delta of 4. The 2024-03-01 row lies in neither month, so its
  // "oops" raises no error, and "soon" is no date; together these two rows add just one skipped
  // row.
  request.data = dir.write("t.csv",
                           "day,region,revenue\n"
                           "2024-01-02T10:00:00Z,a,1\n2024-01-03,b,2\n2024-02-01,a,5\n"
                           "2024-03-01,a,oops\nsoon,b,1\n");
  const AuditSpec audit_spec = resolve_audit_spec(request);
  // Without gathered sums both aggregations below would read the file, and comparing them would
  // prove nothing.
  ASSERT_TRUE(audit_spec.gathered);
  AuditSpec reread = audit_spec;
  // Clearing the sums makes aggregate_drivers read the CSV itself.
  reread.gathered.reset();
  const Aggregation once = aggregate_drivers(audit_spec);
  const Aggregation twice = aggregate_drivers(reread);
  ASSERT_EQ(once.drivers.size(), 2U);
  EXPECT_EQ(once.drivers[0].label, "a");
  EXPECT_EQ(once.drivers[0].delta, 4.0);
  EXPECT_EQ(once.skipped_rows, 1U);
  ASSERT_EQ(once.drivers.size(), twice.drivers.size());
  for (std::size_t i = 0; i < once.drivers.size(); ++i) {
    EXPECT_EQ(once.drivers[i].label, twice.drivers[i].label);
    EXPECT_EQ(once.drivers[i].delta, twice.drivers[i].delta);
  }

  const auto bad_metric =
      dir.write("bad.csv", "day,region,revenue\n2024-01-02,a,x\n2024-02-01,a,1\n");
  // Returns an error from either step, so the error_of check before it is what shows that
  // resolving alone succeeds.
  const auto aggregate_error = [](const AuditRequest& r) {
    try {
      aggregate_drivers(resolve_audit_spec(r));
    } catch (const core::Error& error) {
      return std::string(error.what());
    }
    return std::string("<no error>");
  };
  request.data = bad_metric;
  EXPECT_EQ(error_of(request), "<no error>");  // a bad cell is the aggregation's error
  EXPECT_EQ(aggregate_error(request), "invalid numeric metric 'x'");
  // The short last record wins over the bad "x" above it, since a separate first read would hit it
  // before any metric was summed.
  request.data = dir.write("late.csv", "day,region,revenue\n2024-01-02,a,x\n2024-02-01,a\n");
  EXPECT_EQ(error_of(request), "reading record from " + request.data.path().string());
  request.data = bad_metric;
  // bad.csv has no March row; the missing period is reported ahead of the bad metric cell.
  request.current = "2024-03";
  EXPECT_EQ(error_of(request), "current '2024-03' not found in period column 'day'");
}

}  // namespace
}  // namespace korvane::answer_audit
