/*
 * Checks how period cells become comparable labels and how the two periods of an audit are chosen.
 * bucket_period turns a cell into a month, an ISO week or its trimmed text, or into nothing if it
 * cannot be read. resolve_periods buckets a whole column, infers a period left open when the auto
 * flag is set, normalises the given ones and refuses pairs that are equal or not in the column.
 * Each step is tested alone before the combined cases at the end.
 */
#include "answer_audit/periods.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/error_of.hpp"

namespace korvane::answer_audit {
namespace {

using testing::error_of;

// The separator decides the order when the year comes last: 03/15/2024 is month first, 15-03-2024
// is day first. Dates are checked against the calendar, so 2024-02-30 is refused.
TEST(Periods, CellsBucketByMonthAndIsoWeek) {
  const struct {
    const char* cell;
    std::optional<std::string> month;
    // The year of a week label can differ from the year written. 2024-12-30 is a Monday whose
    // Thursday is 2025-01-02, hence 2025-W01; 2023-01-01 is a Sunday whose Thursday is 2022-12-29,
    // hence 2022-W52.
    std::optional<std::string> week;
  } cases[] = {
      {"2024-03-05", "2024-03", "2024-W10"},
      {" 2024/03/31 ", "2024-03", "2024-W13"},
      {"03/15/2024", "2024-03", "2024-W11"},
      {"15-03-2024", "2024-03", "2024-W11"},
      {"2024-03", "2024-03", "2024-W09"},  // the first of the month
      {"2024/03", "2024-03", "2024-W09"},
      {"2024-03-05T10:00:00Z", "2024-03", "2024-W10"},
      {"2024-03-05 23:59:59", "2024-03", "2024-W10"},
      {"2024-03-05 23:59", "2024-03", "2024-W10"},
      {"2024-03-05T23:59", "2024-03", "2024-W10"},
      {"2024-03-05T10:00:00.250", "2024-03", "2024-W10"},
      // An offset is read but never moves the date written.
      {"2024-03-31T23:30:00+0200", "2024-03", "2024-W13"},
      {"2024-03-31T23:30:00.5-0800", "2024-03", "2024-W13"},
      {"2024-03-31T23:30:00-08:00", "2024-03", "2024-W13"},
      {"2024-03-31t23:30:00.125z", "2024-03", "2024-W13"},
      // ISO weeks belong to the year of their Thursday.
      {"2024-12-30", "2024-12", "2025-W01"},
      {"2024-01-01", "2024-01", "2024-W01"},
      {"2023-01-01", "2023-01", "2022-W52"},
      {"2020-12-31", "2020-12", "2020-W53"},
      {"March 2024", std::nullopt, std::nullopt},
      {"2024-3", std::nullopt, std::nullopt},
      {"2024-13", std::nullopt, std::nullopt},  // a year-month gets one attempt only
      {"2024-02-30", std::nullopt, std::nullopt},
      {"2024-03-05x", std::nullopt, std::nullopt},
      {"2024-03-05T25:00:00", std::nullopt, std::nullopt},
      // Seconds that are missing, not digits or longer than two digits are refused, and so
      // is a '-' without the digits of an offset.
      {"2024-03-05T10:00:00-.5", std::nullopt, std::nullopt},
      {"2024-03-05T10:00:00.25-", std::nullopt, std::nullopt},
      {"2024-03-05T10:00:00-x", std::nullopt, std::nullopt},
      {"2024-03-01T09:30:Q2", std::nullopt, std::nullopt},
      {"2024-03-01T09:30:", std::nullopt, std::nullopt},
      {"2024-03-01 09:30:x5", std::nullopt, std::nullopt},
      {"2024-03-01T09:30:999999999999Z", std::nullopt, std::nullopt},
      {"2024-03-01T09:30:5Z", "2024-03", "2024-W09"},
      // Years beyond what nanoseconds since 1970 can count still have their dates.
      {"1012-03-05T10:00:00.5", "1012-03", "1012-W10"},
      {"2500-03-05T10:00:00.5+02:00", "2500-03", "2500-W09"},
      {"Q1", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bucket_period(c.cell, Granularity::Month), c.month) << c.cell;
    EXPECT_EQ(bucket_period(c.cell, Granularity::Week), c.week) << c.cell;
  }
  EXPECT_EQ(bucket_period("  Q1 ", Granularity::Raw), "Q1");
  // A blank cell has no label even in raw mode, which otherwise takes any text.
  EXPECT_EQ(bucket_period(" \t", Granularity::Raw), std::nullopt);
}

// The layouts read by hand must give exactly what the date library's formats give, on the
// layouts themselves, on their edges and on every one-character change of them.
TEST(Periods, CommonLayoutsReadAsTheFormatsRead) {
  std::vector<std::string> texts;
  // Holds the leap-year edges, with 1900 no leap year and 2000 one, months and days that are out
  // of range, and the layouts with the year last.
  const std::vector<std::string> dates = {"2024-02-29", "2023-02-29", "1900-02-29", "2000-02-29",
                                          "0000-01-01", "9999-12-31", "2024-00-10", "2024-13-10",
                                          "2024-04-31", "2024-12-00", "2024/03/05", "03/05/2024",
                                          "12/31/2024", "13/01/2024", "05-03-2024", "31-12-2024"};
  const std::vector<std::string> times = {"",          "T10:20",    " 10:20",
                                          "T23:59:59", " 00:00:00", "T24:00:00",
                                          "T10:60:00", "T10:20:60", "t10:20:30"};
  const std::vector<std::string> ends = {
      "",         "Z",      "z",      ".5",    ".123456789", ".1234567890",
      ".25Z",     "+05:30", "-08:00", "+0530", "-0800",      ".25+05:30",
      ".25-0800", "-5",     "+05:3",  "Z ",    "-",          "."};
  for (const std::string& date : dates) {
    for (const std::string& time : times) {
      // 16 dates, 9 times and 18 endings give 2592 texts, many of them invalid on purpose: both
      // parsers must refuse the same ones.
      for (const std::string& end : ends) texts.push_back(date + time + end);
    }
  }
  for (const char* month : {"2024-01", "2024/12", "2024-00", "2024-13", "0000-07"}) {
    texts.push_back(month);
  }
  // The loop below appends to texts, so the count is fixed first; testing against the growing size
  // would make it mutate its own output.
  const std::size_t layouts = texts.size();
  for (std::size_t i = 0; i < layouts; i += 7) {
    // A copy, not a reference, because push_back may move the strings to new storage.
    const std::string text = texts[i];
    for (std::size_t at = 0; at < text.size(); ++at) {
      // Each position of every seventh text is overwritten with each of these 11 characters and
      // then also deleted, so separators, digits and signs turn up where they do not belong.
      for (const char c : std::string("09-/: T+.Zx")) {
        std::string changed = text;
        changed[at] = c;
        texts.push_back(changed);
      }
      texts.push_back(text.substr(0, at) + text.substr(at + 1));
    }
  }
  for (const std::string& text : texts) {
    // parse_period_date_by_formats is the reference here, so a layout added to one parser has to
    // be added to the other.
    EXPECT_EQ(parse_period_date(text), parse_period_date_by_formats(text)) << text;
  }
}

TEST(Periods, GranularityWords) {
  EXPECT_EQ(parse_granularity(" Month "), Granularity::Month);
  EXPECT_EQ(parse_granularity("WEEK"), Granularity::Week);
  EXPECT_EQ(parse_granularity("raw"), Granularity::Raw);
  EXPECT_EQ(parse_granularity("day"), std::nullopt);
  EXPECT_EQ(granularity_name(Granularity::Week), "week");
}

TEST(Periods, BaselineAndCurrentAreInferredFromHintsNumbersOrByteOrder) {
  // Known word pairs are tried first, ignoring case: After, Before, Mid gives Before and After,
  // where byte order would give After and Mid. Next, if every label is a number, the smallest and
  // largest are taken, so 1, 10, 2 gives 1 and 10. Otherwise the first and last label are used, as
  // with Q1 to Q3. T0, T1, t2 ends at T1 because that pair is a hint.
  const struct {
    std::vector<std::string> labels;  // sorted, as the table gives them
    std::string baseline;
    std::string current;
  } cases[] = {
      {{"Q1", "Q2", "Q3"}, "Q1", "Q3"},
      {{"1", "10", "2"}, "1", "10"},  // numeric order, not byte order
      {{"-1.5", "0", "1e3", "2"}, "-1.5", "1e3"},
      {{"After", "Before", "Mid"}, "Before", "After"},
      {{"NEW", "Old", "current", "previous"}, "Old", "NEW"},  // the first pair that fits wins
      {{"current", "prior"}, "prior", "current"},
      {{"T0", "T1", "t2"}, "T0", "T1"},
      {{"1", "2", "x"}, "1", "x"},  // not all numbers
  };
  for (const auto& c : cases) {
    const PeriodPair pair = infer_baseline_current(c.labels);
    EXPECT_EQ(pair.baseline, c.baseline) << c.labels.front();
    EXPECT_EQ(pair.current, c.current) << c.labels.front();
  }
  EXPECT_EQ(error_of([] { infer_baseline_current({}); }), "cannot infer baseline period");
}

TEST(Periods, OptionValuesNormaliseToLabels) {
  EXPECT_EQ(normalize_period_value("baseline", " Q1 ", Granularity::Raw), "Q1");
  // A blank raw value passes through as an empty label, while for month and week it is refused at
  // once.
  EXPECT_EQ(normalize_period_value("baseline", "  ", Granularity::Raw), "");
  EXPECT_EQ(normalize_period_value("current", "2024-03-20", Granularity::Month), "2024-03");
  EXPECT_EQ(normalize_period_value("current", "2024-03-20", Granularity::Week), "2024-W12");
  // The first argument merely names the side in the error text.
  EXPECT_EQ(error_of([] { normalize_period_value("baseline", "  ", Granularity::Month); }),
            "baseline period value cannot be empty");
  EXPECT_EQ(error_of([] { normalize_period_value("current", "March", Granularity::Week); }),
            "current period 'March' is not parseable for 'week' granularity");
}

TEST(Periods, ResolvedLabelsAndNotes) {
  // By month these give 2024-02 and 2024-03, by week 2024-W06 and 2024-W09, as the last two dates
  // share a week. The unreadable cell is dropped without an error.
  const std::vector<std::string> dates = {"2024-02-10", "2024-02-29", "2024-03-01", "bad"};
  const ResolvedPeriods by_month =
      resolve_periods("date", dates, {std::nullopt, std::nullopt, Granularity::Month, true});
  EXPECT_EQ(by_month.baseline, "2024-02");
  EXPECT_EQ(by_month.current, "2024-03");
  EXPECT_EQ(by_month.notes,
            (std::vector<std::string>{"auto baseline: 2024-02", "auto current: 2024-03",
                                      "period granularity: month"}));

  // Inferred week labels are used as they are; given values are normalised.
  const ResolvedPeriods by_week =
      resolve_periods("date", dates, {"2024-02-10", std::nullopt, Granularity::Week, true});
  EXPECT_EQ(by_week.baseline, "2024-W06");
  EXPECT_EQ(by_week.current, "2024-W09");
  // A period gets a note only if it was inferred, so the given baseline has none; the granularity
  // is noted whenever it is not raw.
  EXPECT_EQ(by_week.notes,
            (std::vector<std::string>{"auto current: 2024-W09", "period granularity: week"}));

  // Raw without --auto: no notes at all.
  const ResolvedPeriods raw =
      resolve_periods("q", {"Q1", "Q2"}, {" Q2", "Q1", Granularity::Raw, false});
  EXPECT_EQ(raw.baseline, "Q2");
  EXPECT_EQ(raw.current, "Q1");
  EXPECT_TRUE(raw.notes.empty());

  // The inferred current equals the given baseline: the last other label is taken.
  const ResolvedPeriods other =
      resolve_periods("q", {"Q1", "Q2", "Q3"}, {"Q3", std::nullopt, Granularity::Raw, true});
  EXPECT_EQ(other.current, "Q2");
}

TEST(Periods, ResolutionErrors) {
  // Each case trips one check, and some show which comes first. With March dates alone and a
  // current of 2024-04, the count of labels is reported, not the absent April. A blank raw
  // baseline gets as far as the lookup and fails there as ''.
  const std::vector<std::string> quarters = {"Q1", "Q2"};
  // In the week case the baseline text 2024-02-28 differs from the last label, 2024-W09, so that
  // label is inferred as current. The baseline then becomes 2024-W09 as well, and the pair is
  // refused as equal.
  const struct {
    std::vector<std::string> cells;
    PeriodOptions options;
    std::string error;
  } cases[] = {
      {{"Q1"},
       {std::nullopt, std::nullopt, Granularity::Raw, true},
       "period column 'p' must contain at least two values"},
      {{"2024-03-01", "2024-03-31", "x", "y"},
       {std::nullopt, std::nullopt, Granularity::Month, true},
       "period column 'p' must contain at least two parseable values for 'month' granularity"},
      {quarters,
       {std::nullopt, "Q2", Granularity::Raw, false},
       "missing --baseline (or use --auto)"},
      {quarters,
       {"Q1", std::nullopt, Granularity::Raw, false},
       "missing --current (or use --auto)"},
      {{"2024-03-01", "2024-04-01"},
       {"2024-03-10", "2024-03-20", Granularity::Month, false},
       "baseline and current must be different"},
      // Both periods given: the column's labels are counted, never kept.
      {{"2024-03-01", "2024-03-31", "x", "2024-03-05T10:00:00Z"},
       {"2024-03", "2024-04", Granularity::Month, false},
       "period column 'p' must contain at least two parseable values for 'month' granularity"},
      {{"2024-03-01", "2024-03-31", "2024-05-05T10:00:00Z"},
       {"2024-03", "2024-04", Granularity::Month, false},
       "current '2024-04' not found in period column 'p'"},
      // The current is inferred against the baseline's text before it becomes a week label.
      {{"2024-02-10", "2024-02-29"},
       {"2024-02-28", std::nullopt, Granularity::Week, true},
       "baseline and current must be different"},
      {quarters,
       {"  ", "Q2", Granularity::Raw, false},
       "baseline '' not found in period column 'p'"},
      {quarters,
       {"Q1", "Q3", Granularity::Raw, false},
       "current 'Q3' not found in period column 'p'"},
      {{"2024-03-01", "2024-04-01"},
       {"  ", std::nullopt, Granularity::Month, true},
       "baseline period value cannot be empty"},
      {{"2024-03-01", "2024-04-01"},
       {"2024-04-01", "soon", Granularity::Month, true},
       "current period 'soon' is not parseable for 'month' granularity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { resolve_periods("p", c.cells, c.options); }), c.error);
  }
}

}  // namespace
}  // namespace korvane::answer_audit
