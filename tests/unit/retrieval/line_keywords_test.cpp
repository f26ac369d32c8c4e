#include "retrieval/line_keywords.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::retrieval {
namespace {

// The runs of a found line, spelled out: tokens as text, short runs as "'c'".
std::vector<std::string> spelled(const LineKeywords& known, std::string_view line) {
  std::vector<std::string> out;
  const auto runs = known.find(line);
  if (!runs) return {"<none>"};
  for (const std::uint32_t run : *runs) {
    if ((run & LineKeywords::k_single) != 0) {
      out.push_back(std::string("'") + static_cast<char>(run & 0xFFU) + "'");
    } else {
      out.emplace_back(known.tokens().token(run));
    }
  }
  return out;
}

TEST(LineKeywords, FindsTheRunsOfTrimmedAsciiLinesByTheirText) {
  const std::vector<loader::Document> documents = {
      {"a.md", {}, "  Refund POLICY, 30 days\r\n# Café\n\nx-ray of a Refund\n", {}, {}},
      {"b.md", {}, "x-ray of a Refund\n\tPolicy\n", {}, {}}};
  const LineKeywords known(documents);
  const struct {
    std::string_view line;
    std::vector<std::string> runs;
  } cases[] = {
      {"Refund POLICY, 30 days", {"refund", "policy", "30", "days"}},
      {"x-ray of a Refund", {"'x'", "ray", "of", "'a'", "refund"}},  // in both documents
      {"Policy", {"policy"}},
      {"", {"<none>"}},
      {"# Café", {"<none>"}},                    // not ASCII
      {"  Refund POLICY, 30 days", {"<none>"}},  // lines are found trimmed
      {"Refund", {"<none>"}},                    // a word, not a line
  };
  for (const auto& c : cases) EXPECT_EQ(spelled(known, c.line), c.runs) << c.line;
  // Token ids are shared: the same word has one id in every line.
  EXPECT_EQ(known.find("Policy")->front(), (*known.find("Refund POLICY, 30 days"))[1]);
}

}  // namespace
}  // namespace korvane::retrieval
