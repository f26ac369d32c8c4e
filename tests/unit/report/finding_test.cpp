/*
 * Checks the two ways a finding is written out: as indented text, which shortens long subject
 * lists, and as compact JSON, which keeps them whole with a count. Both tests take their findings
 * from one helper that makes any number of numbered subjects. Expected strings are compared whole,
 * so spacing and key order are part of what is fixed.
 */
#include "report/finding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"

namespace korvane::report {
namespace {

// Ids and notes grow together, one note for each id, because the text output pairs them by
// position. A count of 0 still attaches subjects, only empty ones.
Finding with_ids(std::size_t count) {
  Finding finding{Severity::Low, "TINY_CHUNK", "n chunks below min_tokens 60", {}};
  Subjects subjects{"chunk_ids", {}, {}};
  for (std::size_t i = 0; i < count; ++i) {
    subjects.ids.push_back("a.md#" + std::to_string(i));
    subjects.notes.push_back(std::to_string(i) + " tokens");
  }
  finding.subjects = subjects;
  return finding;
}

// The text lists ten ids and counts the rest; exactly ten needs no "more" line.
TEST(FormatFindings, ListsTenSubjectsThenCountsTheRest) {
  struct Case {
    std::size_t ids;
    std::size_t listed;
    std::string tail;
  };
  // The tail counts what was not listed, so 250 ids give 250 - 10 = 240 more.
  const std::vector<Case> cases{{0, 0, ""},
                                {1, 1, ""},
                                {10, 10, ""},
                                {11, 10, "    ... and 1 more\n"},
                                {250, 10, "    ... and 240 more\n"}};
  for (const Case& c : cases) {
    std::string expected = "- LOW: n chunks below min_tokens 60\n";
    for (std::size_t i = 0; i < c.listed; ++i) {
      expected += "    a.md#" + std::to_string(i) + " (" + std::to_string(i) + " tokens)\n";
    }
    expected += c.tail;
    EXPECT_EQ(format_findings({with_ids(c.ids)}), expected) << c.ids << " ids";
  }
}

TEST(FindingJson, SubjectsFollowTheDataWithTheirCount) {
  Finding finding = with_ids(2);
  // The entry added to data must come out before the ids and their count, inside the same "data"
  // object.
  finding.data.add("doc", "a.md");
  EXPECT_EQ(core::to_json_compact(to_json(finding)),
            "{\"severity\":\"Low\",\"code\":\"TINY_CHUNK\",\"message\":\"n chunks below "
            "min_tokens 60\",\"data\":{\"doc\":\"a.md\",\"chunk_ids\":[\"a.md#0\",\"a.md#1\"],"
            "\"count\":2}}");
  // Without subjects the record is written as it always was.
  const std::vector<Finding> plain = without_subjects({finding});
  EXPECT_EQ(core::to_json_compact(to_json(plain.front())),
            "{\"severity\":\"Low\",\"code\":\"TINY_CHUNK\",\"message\":\"n chunks below "
            "min_tokens 60\",\"data\":{\"doc\":\"a.md\"}}");
  EXPECT_EQ(format_findings(plain), "- LOW: n chunks below min_tokens 60\n");
}

}  // namespace
}  // namespace korvane::report
