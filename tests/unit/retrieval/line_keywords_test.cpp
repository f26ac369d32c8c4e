#include "retrieval/line_keywords.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::retrieval {
namespace {

// The runs found for a chunk, spelled out: tokens as text, short runs as "'c'".
std::vector<std::string> spelled(const LineKeywords& known, const chunker::Chunk& chunk) {
  std::vector<std::string> out;
  const auto runs = known.find(chunk);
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

chunker::Chunk chunk_of(std::string text, chunker::LineSpan lines) {
  chunker::Chunk chunk;
  chunk.text = std::move(text);
  chunk.lines = lines;
  return chunk;
}

TEST(LineKeywords, FindsTheRunsOfAChunkByItsLineSpan) {
  // Non-blank lines: a.md 0 "Refund POLICY, 30 days", 1 "# Café", 2 "x-ray of a Refund";
  // b.md 0 "x-ray of a Refund", 1 "Policy".
  const std::vector<loader::Document> documents = {
      {"a.md", {}, "  Refund POLICY, 30 days\r\n# Café\n\nx-ray of a Refund\n", {}, {}},
      {"b.md", {}, "x-ray of a Refund\n\tPolicy\n", {}, {}}};
  const LineKeywords known(documents);
  const struct {
    chunker::Chunk chunk;
    std::vector<std::string> runs;
  } cases[] = {
      {chunk_of("Refund POLICY, 30 days", {0, 0, 1}), {"refund", "policy", "30", "days"}},
      {chunk_of("x-ray of a Refund", {0, 2, 1}), {"'x'", "ray", "of", "'a'", "refund"}},
      {chunk_of("x-ray of a Refund\nPolicy", {1, 0, 2}),
       {"'x'", "ray", "of", "'a'", "refund", "policy"}},
      {chunk_of("Policy", {1, 1, 1}), {"policy"}},
      {chunk_of("# Café\nx-ray of a Refund", {0, 1, 2}), {"<none>"}},  // a line not ASCII
      {chunk_of("Policy", {1, 1, 0}), {"<none>"}},                     // no span
      {chunk_of("Refund", {0, 0, 1}), {"<none>"}},   // a span that does not fit the text
      {chunk_of("Policy", {1, 1, 2}), {"<none>"}},   // past the document's lines
      {chunk_of("Policy", {1, 3, 1}), {"<none>"}},   // past the document's lines
      {chunk_of("Policy", {2, 0, 1}), {"<none>"}},   // no such document
      {chunk_of("", {0, 0, SIZE_MAX}), {"<none>"}},  // a count that would wrap
  };
  for (const auto& c : cases) EXPECT_EQ(spelled(known, c.chunk), c.runs) << c.chunk.text;
  // Token ids are shared: the same word has one id in every document.
  EXPECT_EQ(known.find(cases[3].chunk)->front(), (*known.find(cases[0].chunk))[1]);
}

}  // namespace
}  // namespace korvane::retrieval
