/*
 * Checks how a document is cut into chunks, from whole documents down to the two helpers for long
 * lines and overlap. Tables of worked cases feed chunk_document and compare text, headings, token
 * counts, ids and line spans. The caller owns the id counter and passes it by reference, so
 * numbering carries on from one document to the next. Sizes and overlaps are measured in words
 * separated by white space.
 */
#include "chunker/chunker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace korvane::chunker {
namespace {

// What one chunk should hold. Heading marks and lone slashes count as tokens too, so "## B\nprose
// here" has 4.
struct Expected {
  std::string text;
  std::vector<std::string> headings;
  std::uint64_t tokens;
};

loader::Document doc(std::string id, std::string text) {
  loader::Document document;
  document.id = std::move(id);
  document.text = std::move(text);
  return document;
}

config::Config sized(std::uint64_t chunk_size, std::uint64_t chunk_overlap) {
  config::Config config;
  config.chunk_size = chunk_size;
  config.chunk_overlap = chunk_overlap;
  return config;
}

TEST(ChunkDocument, WorkedExamples) {
  struct Case {
    std::string name;
    std::string text;
    std::uint64_t chunk_size;
    std::uint64_t chunk_overlap;
    std::vector<Expected> chunks;
  };
  // A chunk closes when the next line would push it past the size: 3 + 3 words exceed 5, while 2 +
  // 3 fit exactly. Overlap then walks back from the end. With size 5 and overlap 3, "a / b c / d"
  // closes at 4 words, "d" and "b c" use up the 3, and "e f g h" brings the next chunk to 7. A
  // carried overlap can therefore lift a chunk above the size. A new heading replaces the old list
  // instead of nesting under it, and empty parts between slashes are dropped.
  const std::vector<Case> cases = {
      {"headings start chunks",
       "# A\n## B\nprose here",
       400,
       40,
       {{"# A", {"A"}, 2}, {"## B\nprose here", {"B"}, 4}}},
      {"heading split at slashes; the closed chunk keeps the old list",
       "# Setup\nintro\n# Install / Linux /  / ARM \nsteps",
       400,
       40,
       {{"# Setup\nintro", {"Setup"}, 3},
        {"# Install / Linux /  / ARM\nsteps", {"Install", "Linux", "ARM"}, 8}}},
      {"a line of only hashes clears the headings",
       "# A\nx\n###\ny",
       400,
       40,
       {{"# A\nx", {"A"}, 3}, {"###\ny", {}, 2}}},
      {"text before the first heading has no headings",
       "before\n# H\nafter",
       400,
       40,
       {{"before", {}, 1}, {"# H\nafter", {"H"}, 3}}},
      {"blank lines do not separate chunks", "one\n\n\ntwo", 400, 40, {{"one\ntwo", {}, 2}}},
      {"size limit without overlap", "a b c\nd e f", 5, 0, {{"a b c", {}, 3}, {"d e f", {}, 3}}},
      {"overlap carries the last line even past the budget",
       "a b c\nd e f",
       5,
       2,
       {{"a b c", {}, 3}, {"a b c\nd e f", {}, 6}}},
      {"an exact fit does not close the chunk", "a b\nc d e", 5, 0, {{"a b\nc d e", {}, 5}}},
      {"a long line without sentences becomes word windows",
       "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12",
       5,
       0,
       {{"w1 w2 w3 w4 w5", {}, 5}, {"w6 w7 w8 w9 w10", {}, 5}, {"w11 w12", {}, 2}}},
      {"sentences of a long line are units",
       "A b. C d! E?",
       2,
       0,
       {{"A b.", {}, 2}, {"C d!", {}, 2}, {"E?", {}, 1}}},
      {"a long heading line is never split",
       "# one two three four\nx",
       2,
       0,
       {{"# one two three four", {"one two three four"}, 5}, {"x", {"one two three four"}, 1}}},
      {"overlap stops at the first line that does not fit",
       "a\nb c\nd\ne f g h",
       5,
       3,
       {{"a\nb c\nd", {}, 4}, {"b c\nd\ne f g h", {}, 7}}},
      {"empty document", "", 400, 40, {}},
      {"only blank lines", "\n  \n\t\n", 400, 40, {}},
  };
  for (const auto& c : cases) {
    // Starting at 7 instead of 0 shows that ids come from the caller's counter and not from a
    // chunk's position in its document.
    std::uint64_t counter = 7;
    auto chunks =
        chunk_document(doc("d.md", c.text), sized(c.chunk_size, c.chunk_overlap), counter);
    // A wrong count must stop the test here, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(chunks.size(), c.chunks.size()) << c.name;
    EXPECT_EQ(counter, 7 + c.chunks.size()) << c.name;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].id, "d.md#" + std::to_string(7 + i)) << c.name;
      EXPECT_EQ(chunks[i].doc_id, "d.md") << c.name;
      EXPECT_EQ(chunks[i].text, c.chunks[i].text) << c.name;
      EXPECT_EQ(chunks[i].headings, c.chunks[i].headings) << c.name;
      EXPECT_EQ(chunks[i].token_count, c.chunks[i].tokens) << c.name;
    }
  }
}

TEST(ChunkDocument, ChunksNameTheLinesTheyAreMadeOf) {
  // Place of a chunk in its document. Lines are numbered from zero among the non-blank ones.
  // `begin` is a byte offset into the first trimmed line and `end` an exclusive one into the last,
  // so they may refer to different lines.
  struct Span {
    std::size_t first;
    std::size_t count;
    std::size_t begin;
    std::size_t end;
    bool operator==(const Span&) const = default;
  };
  struct Case {
    std::string name;
    std::string text;
    std::uint64_t chunk_size;
    std::uint64_t chunk_overlap;
    std::vector<Span> spans;
  };
  const std::vector<Case> cases = {
      {"blank lines are not counted", "\n a \n\n b\n# H\nc", 400, 0, {{0, 2, 0, 1}, {2, 2, 0, 1}}},
      {"overlap repeats lines", "a\nb c\nd\ne f g h", 5, 3, {{0, 3, 0, 1}, {1, 3, 0, 7}}},
      {"pieces of a long line name their bytes",
       "a\nb\np q r  s t u\nc\nd",
       3,
       1,
       {{0, 2, 0, 1}, {1, 2, 0, 5}, {2, 1, 0, 12}, {2, 2, 7, 1}, {3, 2, 0, 1}}},
      {"packed sentences",
       "One two. Three four.  Five six seven.",
       4,
       0,
       {{0, 1, 0, 20}, {0, 1, 22, 37}}},
  };
  for (const auto& c : cases) {
    std::uint64_t counter = 0;
    const auto chunks =
        chunk_document(doc("d.md", c.text), sized(c.chunk_size, c.chunk_overlap), counter);
    // Rebuilds the list that spans index into: trimmed lines with the blank ones left out.
    std::vector<std::string> lines;
    for (std::string_view line : core::lines(c.text)) {
      if (!core::trim(line).empty()) lines.emplace_back(core::trim(line));
    }
    ASSERT_EQ(chunks.size(), c.spans.size()) << c.name;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const LineSpan& span = chunks[i].lines;
      EXPECT_TRUE((Span{span.first, span.count, span.begin, span.end} == c.spans[i]))
          << c.name << " " << i << ": " << span.first << " " << span.count << " " << span.begin
          << " " << span.end;
      // The bytes named hold the chunk's words, nothing but white space changed.
      std::string covered;
      // Only the first line is cut at `begin` and only the last at `end`; a span of one line gets
      // both cuts.
      for (std::size_t line = span.first; line < span.first + span.count; ++line) {
        const std::size_t begin = line == span.first ? span.begin : 0;
        const std::size_t end =
            line + 1 == span.first + span.count ? span.end : lines.at(line).size();
        covered += (line > span.first ? "\n" : "") + lines.at(line).substr(begin, end - begin);
      }
      EXPECT_EQ(core::split_white_space(covered), core::split_white_space(chunks[i].text))
          << c.name << " " << i;
    }
  }
}

TEST(ChunkDocument, CounterRunsAcrossDocuments) {
  auto config = sized(3, 0);
  std::uint64_t counter = 0;
  auto first = chunk_document(doc("a.md", "x y z\nx y z\nx y z"), config, counter);
  // A blank document uses up no number, so c.md carries on at 3.
  auto empty = chunk_document(doc("b.md", "\n\n"), config, counter);
  auto second = chunk_document(doc("c.md", "p q r\np q r"), config, counter);
  ASSERT_EQ(first.size(), 3U);
  EXPECT_TRUE(empty.empty());
  ASSERT_EQ(second.size(), 2U);
  EXPECT_EQ(first[2].id, "a.md#2");
  EXPECT_EQ(second[0].id, "c.md#3");
  EXPECT_EQ(second[1].id, "c.md#4");
  EXPECT_EQ(counter, 5U);
}

TEST(SplitLongLine, SentencesAndPacking) {
  struct Case {
    std::string line;
    std::uint64_t chunk_size;
    std::vector<std::string> pieces;
  };
  // Pieces of an over-long sentence are not packed with what follows: "seven." and "Bye now" stay
  // apart although together they make just 3 words. The bytes C2 A0 are a no-break space and
  // separate words like a plain one. That literal is in two parts because the "b" would otherwise
  // be read as another hex digit.
  const std::vector<Case> cases = {
      // Short sentences are packed up to the size; a decimal point is no sentence end.
      {"Pay 3.5 euros. Then wait; it settles. Done",
       4,
       {"Pay 3.5 euros.", "Then wait; it settles.", "Done"}},
      // A terminator not followed by white space stays inside the sentence.
      {"See e.g.this one. Next part here", 4, {"See e.g.this one.", "Next part here"}},
      // An over-long sentence flushes what is pending and becomes word windows.
      {"Hi. one two three four five six seven. Bye now",
       3,
       {"Hi.", "one two three", "four five six", "seven.", "Bye now"}},
      // Word windows are re-joined with single spaces.
      {"a\xC2\xA0"
       "b c. d",
       2,
       {"a b", "c.", "d"}},
      {"x y z", 2, {"x y", "z"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const LinePiece& piece : split_long_line(c.line, c.chunk_size))
      texts.push_back(piece.text);
    EXPECT_EQ(texts, c.pieces) << c.line;
  }
}

TEST(OverlapTail, WholeLinesFromTheEnd) {
  // "d e" and "c" make 3 words; "a b" would make 5.
  EXPECT_EQ(overlap_tail("a b\nc\nd e\n", 3), "c\nd e\n");
  EXPECT_EQ(overlap_tail("a b\nc\nd e\n", 2), "d e\n");
  // The last line is carried although its 4 words exceed the budget of 1.
  EXPECT_EQ(overlap_tail("a b\nc d e f\n", 1), "c d e f\n");
  EXPECT_EQ(overlap_tail("a\nb\nc\n", 10), "a\nb\nc\n");
  // A line that does not fit stops the walk even if an earlier one would fit.
  EXPECT_EQ(overlap_tail("a\nb c d\ne\n", 2), "e\n");
}

}  // namespace
}  // namespace korvane::chunker
