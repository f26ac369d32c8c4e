/*
 * Checks how a leading block between dash lines is cut from a document and which of its YAML
 * entries survive as text metadata. The split tests feed raw text to split_front_matter and look
 * at both halves of the result, the remaining body and the metadata map. The parse_metadata tests
 * skip the split and pass YAML directly, so a wrong value can be traced to one step or the other.
 * Failure to read the YAML shows up as an empty map, not as an exception.
 */
#include "loader/front_matter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::loader {
namespace {

using Metadata = std::unordered_map<std::string, std::string>;

// Body and metadata are compared together because they vary independently: a block with bad YAML
// is still cut from the body, while a block without a closing line leaves the text whole. An empty
// map alone therefore does not tell whether a block was found.
TEST(SplitFrontMatter, BlockBoundaries) {
  struct Case {
    std::string text;
    std::string body;
    Metadata metadata;
  };
  const std::vector<Case> cases = {
      {"---\ntitle: A\n---\nbody\n", "body\n", {{"title", "A"}}},
      {"---\r\ntitle: A\r\n---\r\nbody", "body", {{"title", "A"}}},
      // Blank lines after the opening dashes are eaten by \s*; the first closing line wins.
      {"---\n\n\ntitle: A\n---\nmiddle\n---\nend", "middle\n---\nend", {{"title", "A"}}},
      // White space after the closing dashes is consumed up to the next text.
      {"---\ntitle: A\n---\n\n\n  body", "body", {{"title", "A"}}},
      {"---\ntitle: A\n---", "", {{"title", "A"}}},
      // The block must start at the first byte.
      {"\n---\ntitle: A\n---\nbody", "\n---\ntitle: A\n---\nbody", {}},
      {"---\ntitle: A\nno closing line\n", "---\ntitle: A\nno closing line\n", {}},
      // Invalid or non-mapping YAML still loses its block.
      {"---\ntitle: [unclosed\n---\nbody", "body", {}},
      {"---\n- a\n- b\n---\nbody", "body", {}},
      {"---\njust text\n---\nbody", "body", {}},
  };
  for (const auto& c : cases) {
    FrontMatter front = split_front_matter(c.text);
    EXPECT_EQ(front.body, c.body) << c.text;
    EXPECT_EQ(front.metadata, c.metadata) << c.text;
  }
}

TEST(SplitFrontMatter, FindsTheClosingLineOfAMultiMegabyteBlock) {
  // About 7 MB: more than the regex library's default step limit allows for.
  std::string text = "---\ntitle: big\nnotes: |\n";
  // The two-space indent keeps each line inside the literal scalar under notes. A line is 61
  // bytes, so 110000 of them give 6,710,000 bytes between the two dash lines.
  const std::string filler = "  words of filler text that keep the block going for a while\n";
  for (int i = 0; i < 110000; ++i) text += filler;
  text += "---\nbody\n";
  FrontMatter front = split_front_matter(text);
  EXPECT_EQ(front.body, "body\n");
  // Reading the title shows that the large block was also parsed, not merely skipped; at() throws
  // if the key is missing.
  EXPECT_EQ(front.metadata.at("title"), "big");
}

// Integers are rewritten in decimal, so 0x1F becomes 31 (16 + 15), 0o17 becomes 15 (8 + 7) and +5
// loses its sign. Quoted and tagged scalars keep their text, and yes stays a plain string.
TEST(ParseMetadata, KeepsStringsBooleansAndInt64s) {
  const std::string yaml =
      "title: Refund policy\n"
      "quoted: \"42\"\n"
      "single: 'true'\n"
      "block: |\n  two\n  lines\n"
      "year: 2024\n"
      "negative: -17\n"
      "plus: +5\n"
      "hex: 0x1F\n"
      "octal: 0o17\n"
      "leading_zero: 007\n"
      "max: 9223372036854775807\n"
      "min: -9223372036854775808\n"
      "too_big: 9223372036854775808\n"
      "too_small: -9223372036854775809\n"
      "yes_flag: true\n"
      "caps: FALSE\n"
      "titled: True\n"
      "yaml11_yes: yes\n"
      "score: 0.5\n"
      "exp: 1e3\n"
      "inf: -.inf\n"
      "nan: .NaN\n"
      "none: null\n"
      "tilde: ~\n"
      "empty:\n"
      "tags: [a, b]\n"
      "nested: {a: 1}\n"
      "date: 2024-01-05\n"
      "version: 1.2.3\n"
      "str_tag: !!str 12\n"
      "int_tag: !!int 12\n"
      "custom: !thing 12\n";
  // Comparing the whole map also proves what is dropped: floats, nulls, lists, nested maps, and
  // integers one step outside the int64 range.
  EXPECT_EQ(parse_metadata(yaml), (Metadata{
                                      {"title", "Refund policy"},
                                      {"quoted", "42"},
                                      {"single", "true"},
                                      {"block", "two\nlines\n"},
                                      {"year", "2024"},
                                      {"negative", "-17"},
                                      {"plus", "5"},
                                      {"hex", "31"},
                                      {"octal", "15"},
                                      {"leading_zero", "7"},
                                      {"max", "9223372036854775807"},
                                      {"min", "-9223372036854775808"},
                                      {"yes_flag", "true"},
                                      {"caps", "false"},
                                      {"titled", "true"},
                                      {"yaml11_yes", "yes"},
                                      {"date", "2024-01-05"},
                                      {"version", "1.2.3"},
                                      {"str_tag", "12"},
                                      {"int_tag", "12"},
                                      {"custom", "12"},
                                  }));
}

// One bad entry discards the whole map: the repeated key does not leave a: 1 behind, and a
// sequence used as a key is refused.
TEST(ParseMetadata, RejectsWhatIsNotAMappingOfTextKeys) {
  EXPECT_TRUE(parse_metadata("").empty());
  EXPECT_TRUE(parse_metadata("key: [unclosed").empty());
  EXPECT_TRUE(parse_metadata("[a, b]").empty());
  EXPECT_TRUE(parse_metadata("a: 1\na: 2\n").empty());
  EXPECT_TRUE(parse_metadata("[x]: 1\n").empty());
}

}  // namespace
}  // namespace korvane::loader
