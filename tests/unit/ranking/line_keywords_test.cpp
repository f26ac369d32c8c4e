#include "ranking/line_keywords.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::ranking {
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
      {chunk_of("Refund POLICY, 30 days", {0, 0, 1, 0, 22}), {"refund", "policy", "30", "days"}},
      {chunk_of("x-ray of a Refund", {0, 2, 1, 0, 17}), {"'x'", "ray", "of", "'a'", "refund"}},
      {chunk_of("x-ray of a Refund\nPolicy", {1, 0, 2, 0, 6}),
       {"'x'", "ray", "of", "'a'", "refund", "policy"}},
      {chunk_of("Policy", {1, 1, 1, 0, 6}), {"policy"}},
      // Pieces of lines: from a byte of the first line to a byte of the last.
      {chunk_of("a Refund", {0, 2, 1, 9, 17}), {"'a'", "refund"}},
      {chunk_of("of a\nRefund", {0, 2, 1, 6, 17}), {"of", "'a'", "refund"}},
      {chunk_of("of a Refund\nPoli", {1, 0, 2, 6, 4}), {"<none>"}},  // ends inside a run
      {chunk_of("ay of", {0, 2, 1, 3, 8}), {"<none>"}},              // starts inside a run
      {chunk_of("of a Refund\nPolicy", {1, 0, 2, 6, 6}), {"of", "'a'", "refund", "policy"}},
      {chunk_of("of  a Refund", {0, 2, 1, 6, 17}), {"<none>"}},  // longer than the bytes named
      {chunk_of("a", {0, 2, 1, 9, 7}), {"<none>"}},              // ends before it begins
      {chunk_of("# Café\nx-ray of a Refund", {0, 1, 2, 0, 17}), {"<none>"}},  // not ASCII
      {chunk_of("Policy", {1, 1, 0, 0, 6}), {"<none>"}},                      // no span
      {chunk_of("Refund", {0, 0, 1, 0, 22}), {"<none>"}},  // whole lines that are not the text
      {chunk_of("Policy", {1, 1, 2, 0, 6}), {"<none>"}},   // past the document's lines
      {chunk_of("Policy", {1, 3, 1, 0, 6}), {"<none>"}},   // past the document's lines
      {chunk_of("Policy", {1, 1, 1, 0, 7}), {"<none>"}},   // past the line's bytes
      {chunk_of("Policy", {2, 0, 1, 0, 6}), {"<none>"}},   // no such document
      {chunk_of("", {0, 0, SIZE_MAX, 0, 0}), {"<none>"}},  // a count that would wrap
  };
  for (const auto& c : cases) EXPECT_EQ(spelled(known, c.chunk), c.runs) << c.chunk.text;
  // Token ids are shared: the same word has one id in every document.
  EXPECT_EQ(known.find(cases[3].chunk)->front(), (*known.find(cases[0].chunk))[1]);
}

TEST(LineKeywords, FindsTheRunsOfPiecesOfALongLine) {
  // One line of 300 runs, words and single letters mixed, so that pieces start and end on
  // either side of the line's run checkpoints.
  std::string line;
  for (int i = 0; i < 300; ++i) line += (i % 7 == 3 ? "x" : "w" + std::to_string(i)) + " ";
  line.pop_back();
  const std::vector<loader::Document> documents = {{"long.md", {}, line + "\n", {}, {}}};
  const LineKeywords known(documents);
  std::vector<std::size_t> cuts = {0, line.size()};
  for (std::size_t at = 1; at < line.size(); ++at) {
    if (line[at] == ' ') cuts.push_back(at + 1);  // run starts, where a piece may start or end
  }
  std::sort(cuts.begin(), cuts.end());
  for (std::size_t b = 0; b < cuts.size(); b += 5) {
    for (std::size_t e = b; e < cuts.size(); e += 3) {
      const std::size_t begin = cuts[b];
      const std::size_t end = cuts[e];
      const std::string text = line.substr(begin, end - begin);
      std::vector<std::string> expected;
      std::string piece;
      for (const char c : text + " ") {
        if (c != ' ') {
          piece += c;
        } else if (!piece.empty()) {
          expected.push_back(piece.size() == 1 ? "'" + piece + "'" : piece);
          piece.clear();
        }
      }
      ASSERT_EQ(spelled(known, chunk_of(text, {0, 0, 1, begin, end})), expected)
          << begin << " to " << end;
    }
  }
}

TEST(LineKeywords, TellsChunksMadeOfWholeLines) {
  const std::vector<loader::Document> documents = {
      {"a.md", {}, "Refund POLICY, 30 days\n# Café\nx-ray of a Refund\n", {}, {}},
      {"b.md", {}, "x-ray of a Refund\n\tPolicy\n", {}, {}}};
  const LineKeywords known(documents);
  using Lines = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  const struct {
    chunker::Chunk chunk;
    Lines lines;
  } cases[] = {
      {chunk_of("x-ray of a Refund\nPolicy", {1, 0, 2, 0, 6}), Lines({3, 5})},
      {chunk_of("Refund POLICY, 30 days", {0, 0, 1, 0, 22}), Lines({0, 1})},
      // The same bytes but one separator: pieces of one line joined as units.
      {chunk_of("x-ray of\na Refund", {0, 2, 1, 0, 17}), std::nullopt},
      {chunk_of("x-ray of a Refund Policy", {1, 0, 2, 0, 6}), std::nullopt},
      {chunk_of("of a Refund", {0, 2, 1, 6, 17}), std::nullopt},                // a piece
      {chunk_of("# Café\nx-ray of a Refund", {0, 1, 2, 0, 17}), std::nullopt},  // not ASCII
      {chunk_of("x-ray of a Refund\nPolicy\n", {1, 0, 2, 0, 6}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(known.whole_lines(c.chunk), c.lines) << c.chunk.text;
}

TEST(LineKeywords, FindsTheLinesContainingEachQuery) {
  // Lines: 0 "Refund POLICY, 30 days", 1 "# Café", 2 "x-ray of a Refund", 3 "x-ray of a
  // Refund", 4 "Policy", 5 "see policy, 30 days; policy, 30 days".
  const std::vector<loader::Document> documents = {
      {"a.md", {}, "Refund POLICY, 30 days\n# Café\nx-ray of a Refund\n", {}, {}},
      {"b.md", {}, "x-ray of a Refund\n\tPolicy\n\nsee policy, 30 days; policy, 30 days", {}, {}}};
  const LineKeywords known(documents);
  using Lines = std::optional<std::vector<std::uint32_t>>;
  const auto lines = [](std::vector<std::uint32_t> found) { return Lines(std::move(found)); };
  const struct {
    std::string query;
    Lines lines;
  } cases[] = {
      {"x-ray of a refund", lines({2, 3})},
      {"-ray of a refu", lines({2, 3})},  // edge runs inside longer words
      {"und policy, 30 da", lines({0})},
      {" policy, 30 days", lines({0, 5})},     // twice in line 5, listed once
      {"refund policy,  30 days", lines({})},  // the runs are there, the spaces are not
      {"policy, 31 days", lines({})},          // a word inside the query that no line holds
      {"ray of a", std::nullopt},              // one run inside: no pair to find lines by
      {"of a refund", std::nullopt},
      {"", std::nullopt},
      {"30 days\nx-ray of a refund", std::nullopt},
  };
  std::vector<std::string> queries;
  for (const auto& c : cases) queries.push_back(c.query);
  const auto found = known.lines_containing(queries);
  ASSERT_EQ(found.size(), queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i)
    EXPECT_EQ(found[i], cases[i].lines) << queries[i];
}

}  // namespace
}  // namespace korvane::ranking
