#include "core/text.hpp"

#include <gtest/gtest.h>

#include <random>

namespace korvane::core {
namespace {

using Tokens = std::vector<std::string_view>;

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
  // NBSP, ideographic space, line separator and NEL are white space; ZWSP is not.
  EXPECT_TRUE(is_white_space(0x00A0));
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_TRUE(is_white_space(0x2028));
  EXPECT_TRUE(is_white_space(0x0085));
  EXPECT_TRUE(is_white_space(0x0B));
  EXPECT_FALSE(is_white_space(0x200B));
  EXPECT_FALSE(is_white_space(0xFEFF));
}

TEST(Text, TrimAndSplitUseUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000 a b\t\u00a0"), "a b");
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x \n"), "  x");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(split_white_space("a\tb\u3000c"), (Tokens{"a", "b", "c"}));
  EXPECT_EQ(split_white_space("  a\u200bb  "), (Tokens{"a\u200bb"}));
  EXPECT_EQ(split_white_space(""), Tokens{});
  EXPECT_EQ(token_count("# Title - x, y\u2003z"), 6U);
  EXPECT_EQ(token_count(" \n "), 0U);
}

// The runs a plain scan finds, one code point at a time.
Tokens runs_by_code_point(std::string_view text) {
  Tokens runs;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (!is_white_space(next_code_point(text, pos))) {
      if (start == std::string_view::npos) start = at;
    } else if (start != std::string_view::npos) {
      runs.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
  }
  if (start != std::string_view::npos) runs.push_back(text.substr(start));
  return runs;
}

TEST(Text, SplitAndTokenCountAgreeWithAPlainScanAcrossBlocks) {
  // Texts longer than a block, tokens across block edges, every ASCII white-space byte and
  // non-ASCII white space (and a non-space) starting at any offset.
  std::mt19937 rng(5);
  const std::string_view pieces[] = {"a",
                                     "bc",
                                     " ",
                                     "\t",
                                     "\n",
                                     "\v",
                                     "\f",
                                     "\r",
                                     "\u00a0",
                                     "\u3000",
                                     "\u00e9",
                                     "x y",
                                     "abcdefghijklmnopqrstu"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t count = rng() % 40;
    for (std::size_t i = 0; i < count; ++i) text += pieces[rng() % std::size(pieces)];
    const Tokens expected = runs_by_code_point(text);
    EXPECT_EQ(split_white_space(text), expected) << text;
    EXPECT_EQ(token_count(text), expected.size()) << text;
  }
}

TEST(Text, LinesDropOneCarriageReturnAndNoEmptyLastLine) {
  const auto all = [](std::string_view text) {
    Tokens out;
    for (std::string_view line : lines(text)) out.push_back(line);
    return out;
  };
  EXPECT_EQ(all("a\r\nb\n\nc\n"), (Tokens{"a", "b", "", "c"}));
  EXPECT_EQ(all("a\r\r\n"), (Tokens{"a\r"}));
  EXPECT_EQ(all("no newline"), Tokens{"no newline"});
  EXPECT_EQ(all("\n"), Tokens{""});
  EXPECT_EQ(all(""), Tokens{});
}

// The eight-byte path must agree with the byte-wise one on every byte value, at every offset.
TEST(Text, AsciiLowerIntoMatchesTheByteWiseMapping) {
  std::string text;
  for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    const std::string_view part = std::string_view(text).substr(offset);
    std::string expected;
    for (char c : part) expected += ascii_lower(c);
    std::string out = "stale";
    EXPECT_FALSE(ascii_lower_into(part, out));
    EXPECT_EQ(out, expected) << offset;
  }
  std::string out;
  EXPECT_TRUE(ascii_lower_into("Refund POLICY 30 Days @[`{", out));
  EXPECT_EQ(out, "refund policy 30 days @[`{");
}

TEST(Text, AsciiLoweredContainsIsFindOnTheLowerCasedText) {
  const struct {
    std::string_view text, needle;
    bool found;
  } cases[] = {
      {"Refund POLICY", "policy", true},
      {"Refund POLICY", "refund policy", true},
      {"Refund POLICY", "policy.", false},
      {"ab", "abc", false},
      {"@[`{ AZ", "@[`{ az", true},  // only A-Z change
      {"x", "x", true},
      {"X", "x", true},
      {"x", "X", false},  // the needle is lower-cased
      // Bytes one bit 5 apart that lower-casing leaves alone, in texts long enough for blocks.
      {"@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@", "```", false},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[{", "[{", true},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", "{[", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ascii_lowered_contains(c.text, c.needle), c.found) << c.text;
  // Runs of the needle's letters, where comparing at each start fails at its end.
  const std::string run(5000, 'A');
  EXPECT_FALSE(ascii_lowered_contains(run, std::string(300, 'a') + "ba"));
  EXPECT_TRUE(ascii_lowered_contains(run + "B" + run, std::string(300, 'a') + "ba"));
  // Every needle length, start and end against find, in texts longer than one block, with
  // the first and last bytes of the needle common elsewhere.
  std::mt19937 rng(3);
  const std::string_view alphabet = "aAbB .zZ";
  for (int round = 0; round < 2000; ++round) {
    std::string text(rng() % 70, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    std::string lowered;
    ascii_lower_into(text, lowered);
    const std::string needle = rng() % 2 == 0 && !lowered.empty()
                                   ? lowered.substr(rng() % lowered.size(), 1 + rng() % 20)
                                   : std::string(1 + rng() % 4, "ab. "[rng() % 4]);
    EXPECT_EQ(ascii_lowered_contains(text, needle), lowered.find(needle) != std::string::npos)
        << text << " | " << needle;
  }
}

TEST(Text, FullLowerCasing) {
  EXPECT_EQ(to_lower("Refund POLICY"), "refund policy");
  EXPECT_EQ(to_lower("CAFÉ"), "café");
  // Final sigma depends on context; it needs whole-text lower-casing.
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(to_lower("İ"), "i\u0307");
  EXPECT_EQ(to_lower_char(U'Σ'), "σ");
  EXPECT_EQ(to_lower_char(U'A'), "a");
}

TEST(Text, CharacterProperties) {
  EXPECT_TRUE(is_uppercase(U'Ä'));
  EXPECT_FALSE(is_uppercase(U'ä'));
  EXPECT_TRUE(is_alphanumeric(U'é'));
  EXPECT_TRUE(is_alphanumeric(U'²'));  // category No
  EXPECT_FALSE(is_alphanumeric(U'_'));
}

TEST(Text, Utf8DecodingAndValidation) {
  EXPECT_TRUE(is_valid_utf8("héllo \uFFFD"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));      // truncated
  // Long ASCII stretches are read eight bytes at a time: a bad byte anywhere is still found.
  for (std::size_t at = 0; at < 20; ++at) {
    std::string ascii(20, 'a');
    EXPECT_TRUE(is_valid_utf8(ascii));
    ascii[at] = '\xff';
    EXPECT_FALSE(is_valid_utf8(ascii)) << at;
    ascii.replace(at, 1, "\xe2\x82\xac");  // a whole euro sign
    EXPECT_TRUE(is_valid_utf8(ascii)) << at;
  }
  std::string_view text = "aé€";
  std::size_t pos = text.size();
  EXPECT_EQ(prev_code_point(text, pos), U'€');
  EXPECT_EQ(prev_code_point(text, pos), U'é');
  EXPECT_EQ(pos, 1U);
}

TEST(Text, PadRightCountsCharactersNotColumns) {
  EXPECT_EQ(pad_right("ab", 5), "ab   ");
  EXPECT_EQ(pad_right("日本", 4), "日本  ");  // wide characters count once
  EXPECT_EQ(pad_right("toolong", 3), "toolong");
}

TEST(Text, ListNotationQuotesAndEscapes) {
  EXPECT_EQ(list_notation({}), "[]");
  EXPECT_EQ(list_notation({"refund", "billing"}), R"(["refund", "billing"])");
  EXPECT_EQ(list_notation({"a\"b\\c", "x\ty\n", "é"}), R"(["a\"b\\c", "x\ty\n", "é"])");
  EXPECT_EQ(quote_string(std::string("\x01", 1)), R"("\u{1}")");
}

}  // namespace
}  // namespace korvane::core
