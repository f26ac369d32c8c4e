/*
 * Checks how a written answer is judged against computed drivers, from splitting text into words
 * up to the JSON report. The helpers build the truth without reading a table: driver() makes one
 * segment, aggregation() adds shares and order, and audit() passes the result to audit_answer with
 * periods Q1 and Q2. Shares must exist before an audit runs, so hand-made drivers go through
 * aggregation() first. The expected scores, shares and coverage are small enough to work out by
 * hand.
 */
#include "answer_audit/claims.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"

namespace korvane::answer_audit {
namespace {

// Apostrophe, long dash and hyphen split words, while digits and letters stay together in 3rd.
// Lower-casing reaches beyond ASCII: É, the Greek capitals and Ⅻ change too.
TEST(Claims, WordsAreLowerCasedAlphanumericRuns) {
  EXPECT_EQ(
      tokenize_words("Didn't GROW—Élan's 3rd-quarter, ΟΔΟΣ Ⅻ!"),
      (std::vector<std::string>{"didn", "t", "grow", "élan", "s", "3rd", "quarter", "οδος", "ⅻ"}));
  EXPECT_TRUE(tokenize_words(" -- ").empty());
}

// A value is mentioned when its words occur among the answer's words, in whatever order: "America
// grew, mostly up north" holds both north and america. Punctuation drops out on both sides, so #12
// is looked up as 12. A value without words, such as "--", is not mentioned, rather than matching
// trivially.
TEST(Claims, ValueMentions) {
  const struct {
    const char* answer;
    const char* value;
    bool mentioned;
  } cases[] = {
      {"Financial results in NA", "NA", true},
      {"Financial results", "NA", false},  // never inside a word
      {"na grew", " Na ", true},
      {"Growth in north america", "North America", true},
      {"America grew, mostly up north", "North America", true},
      {"North grew", "North America", false},
      {"EU west grew", "EU-West", true},
      {"x marks it", "x", true},
      {"sales", "  ", false},
      {"sales", "--", false},
      {"Store #12 led", "#12", true},
      {"", "North", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mentions_value(c.answer, c.value), c.mentioned) << c.answer << " / " << c.value;
  }
}

Driver driver(std::vector<std::string> values, double baseline, double current) {
  Driver d;
  // The label must be joined before values is moved from; North and web give "North | web".
  for (const std::string& value : values) d.label += (d.label.empty() ? "" : " | ") + value;
  d.group_values = std::move(values);
  d.baseline = baseline;
  d.current = current;
  d.delta = current - baseline;
  return d;
}

// Drivers as aggregation leaves them: contributions filled in, sorted by absolute delta.
Aggregation aggregation(std::vector<Driver> drivers, std::size_t skipped = 0) {
  Aggregation result;
  // The total must be complete before the next loop derives shares: +120 and -20 sum to 100, so
  // the shares are 120% and -20%.
  for (const Driver& d : drivers) result.total_delta += d.delta;
  for (Driver& d : drivers) d.contribution_pct = contribution_pct(d.delta, result.total_delta);
  // Equal absolute deltas keep the order the test listed them in, which the tie test below relies
  // on.
  std::stable_sort(drivers.begin(), drivers.end(), [](const Driver& a, const Driver& b) {
    return std::abs(a.delta) > std::abs(b.delta);
  });
  result.drivers = std::move(drivers);
  result.skipped_rows = skipped;
  return result;
}

// The threshold is a fraction while shares are percentages, so 0.1 means 10%. Granularity regroups
// nothing here, since the drivers are already summed.
AuditReport audit(const std::string& answer, const Aggregation& truth, double threshold = 0.1,
                  Granularity granularity = Granularity::Raw) {
  AuditSpec audit_spec;
  audit_spec.answer = answer;
  audit_spec.baseline = "Q1";
  audit_spec.current = "Q2";
  audit_spec.weak_contribution_threshold = threshold;
  audit_spec.granularity = granularity;
  return audit_answer(audit_spec, truth);
}

std::vector<std::string> codes(const AuditReport& report) {
  std::vector<std::string> out;
  for (const Issue& issue : report.issues) out.push_back(issue.code);
  return out;
}

TEST(Claims, SupportedAnswer) {
  const AuditReport report =
      audit("Revenue increased, led by North.",
            aggregation({driver({"North"}, 100, 220), driver({"South"}, 50, 30)}));
  ASSERT_EQ(report.mentions.size(), 1U);
  EXPECT_EQ(report.mentions[0].segment, "North");
  EXPECT_EQ(report.mentions[0].claimed_direction, Direction::Increase);
  EXPECT_EQ(report.mentions[0].actual_direction, Direction::Increase);
  EXPECT_EQ(report.mentions[0].delta, 120.0);
  EXPECT_EQ(report.mentions[0].contribution_pct, 120.0);
  EXPECT_TRUE(report.issues.empty());
  EXPECT_EQ(report.verdict, "SUPPORTED");
  // Confidence follows the gravity of the findings: LOW without issues, MEDIUM for the RISKY
  // report below and HIGH for the INCORRECT one.
  EXPECT_EQ(report.confidence, "LOW");
  EXPECT_EQ(report.alignment_score, 1.0);
  // Coverage counts segments, not their share of the change: one of two is named, although North
  // alone holds 120%.
  EXPECT_EQ(report.coverage_pct, 50.0);
  EXPECT_EQ(report.total_delta, 100.0);
  EXPECT_EQ(report.baseline_period, "Q1");
}

TEST(Claims, ContradictionAndMissingDriver) {
  // North falls by 120 and South gains 20, for a total of -100. North's share is still +120%,
  // because it moves the same way as the total, so it stays the main driver.
  const AuditReport contradicted =
      audit("Revenue increased, led by North.",
            aggregation({driver({"North"}, 220, 100), driver({"South"}, 30, 50)}));
  ASSERT_EQ(contradicted.issues.size(), 1U);
  EXPECT_EQ(contradicted.issues[0].code, "CONTRADICTION");
  EXPECT_EQ(contradicted.issues[0].message,
            "North is decrease (-120.00), but answer implies increase");
  EXPECT_EQ(contradicted.verdict, "INCORRECT");
  EXPECT_EQ(contradicted.confidence, "HIGH");
  EXPECT_DOUBLE_EQ(contradicted.alignment_score, 0.6);

  // North fell a little, South fell most: the main driver of a fall is the largest faller.
  const AuditReport both = audit(
      "Revenue increased, led by North.",
      aggregation({driver({"North"}, 40, 20), driver({"South"}, 200, 80), driver({"East"}, 0, 5)}));
  // The total is -135, so South holds 120 / 135 = 88.9% and North 14.8%, too much for a weak
  // signal. The contradiction costs 0.4 and the missing driver 0.3, which leaves a score of 0.3.
  EXPECT_EQ(codes(both), (std::vector<std::string>{"CONTRADICTION", "MISSING_DRIVER"}));
  EXPECT_EQ(both.issues[1].message, "Main driver South not mentioned (-120.00, +88.9%)");
  EXPECT_DOUBLE_EQ(both.alignment_score, 0.3);
  EXPECT_EQ(both.verdict, "INCORRECT");
}

TEST(Claims, ClaimedDirectionNeedsOneSideOnly) {
  const Aggregation up = aggregation({driver({"North"}, 10, 20)});
  // "rose" is no direction word, so "fell" alone decides.
  EXPECT_EQ(codes(audit("North rose then fell", up)), std::vector<std::string>{"CONTRADICTION"});
  EXPECT_EQ(audit("North rose then fell", up).mentions[0].claimed_direction, Direction::Decrease);
  // Words for both directions give Unknown, which cannot contradict North's rise.
  const AuditReport mixed = audit("North grew then fell", up);
  EXPECT_TRUE(mixed.issues.empty());
  EXPECT_EQ(mixed.mentions[0].claimed_direction, Direction::Unknown);
  EXPECT_EQ(audit("North was flat", up).mentions[0].claimed_direction, Direction::Unknown);
}

TEST(Claims, WeakSignalsAgainstTheThreshold) {
  // The deltas sum to 100, so each share equals its delta: A at 9.9 is weak, B at exactly 10 is
  // not.
  const Aggregation truth =
      aggregation({driver({"A"}, 0, 9.9), driver({"B"}, 0, 10), driver({"C"}, 0, 80.1)});
  const AuditReport weak = audit("C grew, and A and B grew too", truth);
  EXPECT_EQ(codes(weak), std::vector<std::string>{"WEAK_SIGNAL"});
  EXPECT_EQ(weak.issues[0].message, "A contribution is weak (+9.9%)");
  EXPECT_EQ(weak.verdict, "RISKY");
  EXPECT_EQ(weak.confidence, "MEDIUM");
  EXPECT_DOUBLE_EQ(weak.alignment_score, 0.9);
  EXPECT_TRUE(audit("C grew, and A and B grew too", truth, 0.0).issues.empty());

  // With no change at all every contribution is 0, so every named value is weak.
  const AuditReport flat =
      audit("x and y moved", aggregation({driver({"x"}, 5, 10), driver({"y"}, 10, 5)}));
  EXPECT_EQ(codes(flat), (std::vector<std::string>{"WEAK_SIGNAL", "WEAK_SIGNAL"}));
  EXPECT_EQ(flat.mentions[0].actual_direction, Direction::Increase);
  EXPECT_EQ(flat.mentions[0].contribution_pct, 0.0);
}

TEST(Claims, NoDataClaimsDataQualityAndCoverage) {
  const Aggregation truth =
      aggregation({driver({"North"}, 0, 50), driver({"South"}, 0, 30), driver({"East"}, 0, 20)}, 3);
  const AuditReport silent = audit("Revenue went up.", truth, 0.1, Granularity::Week);
  EXPECT_EQ(codes(silent),
            (std::vector<std::string>{"MISSING_DRIVER", "NO_DATA_CLAIMS", "DATA_QUALITY"}));
  EXPECT_EQ(silent.issues[1].message, "Answer does not mention recognizable data segments");
  EXPECT_EQ(silent.issues[2].message,
            "3 rows were skipped due to unparseable period values for 'week' granularity");
  EXPECT_EQ(silent.verdict, "INCORRECT");
  EXPECT_EQ(silent.coverage_pct, 0.0);

  const AuditReport partial = audit("North and East grew", truth, 0.1, Granularity::Month);
  EXPECT_EQ(codes(partial), std::vector<std::string>{"DATA_QUALITY"});
  EXPECT_EQ(partial.verdict, "RISKY");
  EXPECT_DOUBLE_EQ(partial.coverage_pct, 200.0 / 3.0);
  // Skipped rows make the verdict RISKY but take nothing off the score.
  EXPECT_EQ(partial.alignment_score, 1.0);
}

// A value in several segments (or columns) sums their deltas; mentions follow the size of
// the contribution, then byte order.
TEST(Claims, ValuesSumAcrossSegmentsAndSortByContribution) {
  // web collects 30 + 40 = 70, North 60, South 40 and store 30; with a total of 100 these are also
  // the shares.
  const Aggregation truth =
      aggregation({driver({"North", "web"}, 0, 30), driver({"North", "store"}, 0, 30),
                   driver({"South", "web"}, 0, 40)});
  const AuditReport report = audit("North, South, web and store all grew", truth);
  std::vector<std::string> order;
  for (const Mention& m : report.mentions) order.push_back(m.segment);
  EXPECT_EQ(order, (std::vector<std::string>{"web", "North", "South", "store"}));
  EXPECT_EQ(report.mentions[0].delta, 70.0);
  EXPECT_EQ(report.mentions[1].contribution_pct, 60.0);
  // The main driver is the largest positive share; equal shares go to the later driver.
  const AuditReport tie =
      audit("web grew", aggregation({driver({"a", "web"}, 0, 30), driver({"b", "x"}, 0, 30)}));
  EXPECT_EQ(codes(tie), std::vector<std::string>{"MISSING_DRIVER"});
  EXPECT_EQ(tie.issues[0].message, "Main driver b | x not mentioned (+30.00, +50.0%)");
}

TEST(Claims, ReportJsonMembersInOrder) {
  AuditSpec audit_spec;
  audit_spec.answer = "North grew";
  audit_spec.question = "Why?";
  audit_spec.baseline = "Q1";
  audit_spec.current = "Q2";
  const AuditReport report = audit_answer(audit_spec, aggregation({driver({"North"}, 1, 2.5)}));
  // The whole text is compared, so moving or renaming a member fails here, as does writing 1.0 as
  // 1.
  EXPECT_EQ(core::to_json_pretty(to_json(report)), R"({
  "verdict": "SUPPORTED",
  "question": "Why?",
  "answer": "North grew",
  "baseline_period": "Q1",
  "current_period": "Q2",
  "total_delta": 1.5,
  "top_drivers": [
    {
      "label": "North",
      "baseline": 1.0,
      "current": 2.5,
      "delta": 1.5,
      "contribution_pct": 100.0
    }
  ],
  "mentions": [
    {
      "segment": "North",
      "claimed_direction": "increase",
      "actual_direction": "increase",
      "delta": 1.5,
      "contribution_pct": 100.0
    }
  ],
  "issues": [],
  "coverage_pct": 100.0,
  "alignment_score": 1.0,
  "confidence": "LOW"
})");
}

}  // namespace
}  // namespace korvane::answer_audit
