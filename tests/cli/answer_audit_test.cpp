/*
 * Checks the answer-audit command from the outside, by running it in a temporary directory and
 * comparing its exit status, standard error, standard output and written JSON with expected
 * values. Successful audits mostly go through expect_audit, which takes a command line and the
 * name of a pair of golden files. Failing audits sit in one table that pairs arguments with an
 * exact error message. The last test ties the golden reports to the text of the README, so a
 * change in report wording has to reach both places.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "support/golden.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

fs::path fixture() { return fixtures_dir() / "answer_audit"; }
std::string quarters() { return (fixture() / "quarters.csv").string(); }
std::string daily() { return (fixture() / "daily.csv").string(); }

// Takes args by value, so the caller's list stays unchanged and can be extended again for the next
// command line. The order is kept: everything in args comes before everything in more.
std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Text report and answer_audit.json of one audit, each against its golden file; a finished
// audit succeeds whatever its verdict.
void expect_audit(const std::vector<std::string>& args, const std::string& name) {
  // The tests share this helper, so the trace is what tells which audit a failed expectation
  // belongs to.
  SCOPED_TRACE(name);
  TempDir dir;
  // The relative out directory resolves inside the fresh temporary directory, so the JSON read
  // below can only come from this run.
  const RunResult text = run_korvane(plus(args, {"--artifacts-dir", "out"}), dir.path());
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 0);
  // The name picks both golden files: "raw" stands for expected_raw.txt here and expected_raw.json
  // below.
  expect_matches_golden(text.out, fixture() / ("expected_" + name + ".txt"));
  const std::string written = read_text(dir.path() / "out" / "answer_audit.json");
  expect_matches_golden(written, fixture() / ("expected_" + name + ".json"));
}

// Raw quarter labels, quoted cells, currency signs and accounting parentheses.
TEST(AnswerAuditCommand, RawPeriodsWithQuotingAndCurrency) {
  expect_audit({"answer-audit", "--data", quarters(), "--metric", "revenue", "--period-col",
                "quarter", "--baseline", "Q1", "--current", "Q2", "--group-by", "region",
                "--question", "Why did revenue change in Q2?", "--answer",
                "Revenue increased in Q2, mostly thanks to North and West."},
               "raw");
}

// Two group-by columns; the answer claims the opposite of what happened.
TEST(AnswerAuditCommand, GroupByTwoColumnsContradicted) {
  // Both columns travel in one comma-separated value, and the answer holds a line break, so the
  // golden files also fix how such text is reported.
  expect_audit({"answer-audit", "--data", quarters(), "--metric", "revenue", "--period-col",
                "quarter", "--baseline", "Q1", "--current", "Q2", "--group-by", "region,product",
                "--answer", "Revenue decreased: North fell and Widgets\ndropped."},
               "group_by");
}

// Everything inferred, by month: the notes, a skipped row and a main driver left out.
TEST(AnswerAuditCommand, AutoByMonth) {
  expect_audit({"answer-audit", "--data", daily(), "--auto", "--period-granularity", "month",
                "--answer", "Sales grew in March thanks to North."},
               "auto_month");
}

// Given dates normalise to their ISO weeks.
TEST(AnswerAuditCommand, WeekGranularityWithGivenDates) {
  // 2024-02-28 falls in ISO week 9 (26 February to 3 March) and 2024-03-05 in week 10 (4 to 10
  // March), so the two dates select neighbouring weeks. Naming region twice must still give a
  // successful audit.
  expect_audit({"answer-audit", "--data", daily(), "--metric", "sales", "--period-col",
                "order_date", "--baseline", "2024-02-28", "--current", "2024-03-05",
                "--period-granularity", "week", "--group-by", "region", "--group-by", "region",
                "--answer", "Sales fell, led by the South region."},
               "week");
}

TEST(AnswerAuditCommand, JsonOnStandardOutputAndInJsonOut) {
  TempDir dir;
  // The nested directory does not exist beforehand, so the run has to create it to write a.json.
  const RunResult run = run_korvane(
      {"answer-audit", "--data", daily(), "--auto", "--period-granularity", "week", "--answer",
       "North grew", "--json", "--json-out", "nested/a.json", "--artifacts-dir", "arts"},
      dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const std::string written = read_text(dir.path() / "nested" / "a.json");
  // The file ends without the newline that standard output adds, so the two texts differ by
  // exactly that character.
  EXPECT_EQ(run.out, written + "\n");
  expect_matches_golden(written, fixture() / "expected_auto_week.json");
  // With --json-out given, the report goes to that path alone, even though --artifacts-dir is also
  // present.
  EXPECT_FALSE(fs::exists(dir.path() / "arts" / "answer_audit.json"));
}

TEST(AnswerAuditCommand, BadInputFailsWithOneLineAndWritesNothing) {
  TempDir dir;
  // The single byte E9 followed by a comma is not valid UTF-8, so reading this record must fail.
  dir.write("latin1.csv", "quarter,region,revenue\nQ1,caf\xE9,1\nQ2,b,2\n");
  // The second record has two fields under a header of three.
  dir.write("ragged.csv", "quarter,region,revenue\nQ1,a,1\nQ2,b\n");
  dir.write("empty.csv", "");
  dir.write("header.csv", "quarter,region,revenue\n");
  // A complete set of options, so that the cases using it can fail only because of the data file.
  const std::vector<std::string> explicit_args = {
      "--metric",  "revenue", "--period-col", "quarter", "--baseline", "Q1",
      "--current", "Q2",      "--group-by",   "region",  "--answer",   "a"};
  // File names are relative to the run's directory and come back in the message as typed. The
  // 'oops' case compares Q2 with Q3; the raw audit above reads the same revenue column for Q1 and
  // Q2 and succeeds.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {plus({"--data", "missing.csv"}, explicit_args), "opening CSV data missing.csv"},
      {plus({"--data", "."}, explicit_args), "opening CSV data ."},
      {plus({"--data", "latin1.csv"}, explicit_args), "reading record from latin1.csv"},
      {plus({"--data", "ragged.csv"}, explicit_args), "reading record from ragged.csv"},
      {plus({"--data", "empty.csv"}, explicit_args), "CSV has no headers"},
      {plus({"--data", "header.csv"}, explicit_args),
       "period column 'quarter' must contain at least two values"},
      {{"--data", quarters(), "--auto", "--metric", "revenue", "--group-by", "Region", "--answer",
        "a"},
       "column 'Region' not found in CSV"},
      {{"--data", quarters(), "--auto", "--metric", "amount", "--answer", "a"},
       "column 'amount' not found in CSV"},
      {{"--data", quarters(), "--auto", "--metric", "revenue", "--period-granularity", "month",
        "--answer", "a"},
       "period column 'quarter' must contain at least two parseable values for 'month' "
       "granularity"},
      {{"--data", daily(), "--auto", "--period-granularity", "week", "--baseline", "someday",
        "--answer", "a"},
       "baseline period 'someday' is not parseable for 'week' granularity"},
      {{"--data", quarters(), "--auto", "--metric", "revenue", "--baseline", "Q2", "--current",
        "Q3", "--answer", "a"},
       "invalid numeric metric 'oops'"},
      {{"--data", quarters(), "--auto", "--weak-contribution-threshold", "-0.1", "--answer", "a"},
       "weak_contribution_threshold must be >= 0"},
      {{"--data", quarters(), "--answer", "a"}, "missing --metric (or use --auto)"},
      // Currency signs and separators keep a column from being taken for the metric.
      {{"--data", quarters(), "--auto", "--answer", "a"}, "could not infer numeric metric column"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    // The artifacts directory is requested in every case; without it, the check for a missing JSON
    // file would prove nothing.
    const RunResult run =
        run_korvane(plus({"answer-audit", "--artifacts-dir", "out"}, c.args), dir.path());
    // Comparing the whole of standard error also rules out a second line or an extra warning.
    EXPECT_EQ(run.err, "Error: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "answer_audit.json"));
  }
}

// The bundled example and its two answers, whose audits the README shows verbatim.
TEST(AnswerAuditCommand, BundledExamplesMatchTheReadme) {
  const std::string readme = read_text(source_dir() / "README.md");
  // The loop variable is a std::string rather than a character pointer so that the file names can
  // be built with +.
  for (const std::string name : {"supported", "contradicted"}) {
    SCOPED_TRACE(name);
    std::string answer = read_text(source_dir() / "examples" / "audit" / (name + "_answer.txt"));
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();  // as $(cat ...) does
    TempDir dir;
    const RunResult run = run_korvane(
        {"answer-audit", "--data", (source_dir() / "examples" / "audit" / "sales.csv").string(),
         "--auto", "--metric", "net_revenue", "--period-granularity", "month", "--answer", answer},
        dir.path());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    expect_matches_golden(run.out, fixture() / ("expected_example_" + name + ".txt"));
    // The whole output must occur in the README as one unbroken piece, so even a changed space or
    // line break there fails the test.
    EXPECT_NE(readme.find(run.out), std::string::npos) << "README.md does not show:\n" << run.out;
  }
}

}  // namespace
}  // namespace korvane::testing
