#include "loader/yaml_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::loader {
namespace {

// The scalar under key "a" of `yaml`, or "<error>" when it does not load.
std::string value_of_a(const std::string& yaml) {
  try {
    return load_yaml(yaml)["a"].as<std::string>();
  } catch (const YAML::Exception&) {
    return "<error>";
  }
}

// A YAML text and the value of its key "a" ("<error>" when it does not load).
struct Case {
  std::string yaml;
  std::string value;
};

void expect_values(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(value_of_a(c.yaml), c.value) << c.yaml;
  }
}

TEST(LoadYaml, EscapesOfDoubleQuotedScalarsAreUtf8) {
  expect_values({
      {R"(a: "x\Ny\_z\Lw\Pv")", "x\xC2\x85y\xC2\xA0z\xE2\x80\xA8w\xE2\x80\xA9v"},
      // Tags, anchors and a key that is itself quoted lead to the scalar all the same.
      {R"(a: !!str &k "\N")", "\xC2\x85"},
      {"a: !<tag:yaml.org,2002:str>\n  # note\n  \"\\_\"", "\xC2\xA0"},
      {"\"\\N\": 1\na: \"\\_\"", "\xC2\xA0"},
      // An escaped quote or backslash does not end the scalar or start an escape.
      {R"(a: "q\"\N\\N")", "q\"\xC2\x85\\N"},
      {"a: \"two\n  lines \\L\"", "two lines \xE2\x80\xA8"},
      // Single-quoted, plain and block scalars and comments have no escapes.
      {R"(a: '\N "\_"')", R"(\N "\_")"},
      {R"(a: x\N "y\N")", R"(x\N "y\N")"},
      {"a: |\n  \"\\N\"\n", "\"\\N\"\n"},
      {"# \"\\N\nb: '\"'\na: \"\\N\" # \"\\L\"", "\xC2\x85"},
      {"\xEF\xBB\xBF"
       R"(a: "\N")",
       "\xC2\x85"},
      // Other escapes were already right and stay so; unknown ones are still errors.
      {R"(a: "\x85\u00A0\U0001F600\e\0\/")",
       std::string("\xC2\x85\xC2\xA0\xF0\x9F\x98\x80\x1B") + std::string(1, '\0') + "/"},
      {R"(a: "\q\N")", "<error>"},
  });
  EXPECT_EQ(load_yaml(R"(a: ["\N", '\N'])")["a"][0].as<std::string>(), "\xC2\x85");
  EXPECT_EQ(load_yaml(R"(a: ["\N", '\N'])")["a"][1].as<std::string>(), R"(\N)");
}

TEST(LoadYaml, ALoneCarriageReturnIsALineBreak) {
  const YAML::Node root = load_yaml("a: 1\rb: \"x\r  y\"\rc: |\r  one\r  two\r\nd: 'p\rq'");
  EXPECT_EQ(root["a"].as<std::string>(), "1");
  EXPECT_EQ(root["b"].as<std::string>(), "x y");
  EXPECT_EQ(root["c"].as<std::string>(), "one\ntwo\n");
  EXPECT_EQ(root["d"].as<std::string>(), "p q");
}

TEST(LoadYaml, ARepeatedKeyOrASecondDocumentIsNoYaml) {
  expect_values({
      {"a: 1\na: 2", "<error>"},
      {"a: 1\n'a': 2", "<error>"},
      {"a: {b: 1, b: 2}", "<error>"},
      {"&k b: 1\n*k : 2\na: 3", "<error>"},  // an alias stands for its scalar's text
      {"a: 1\nq:\n  - id: x\n    query: hello\n    query: world\n", "<error>"},
      // The same text as a value, in another mapping or as sequence items repeats no key.
      {"a: a\nb: {a: 2}\nc: [a, a]\nd:\n  - a: 1\n  - a: 2\n", "a"},
      {"a: 1\n---\nb: 2", "<error>"},
      {"a: 1\n...\nb: 2", "<error>"},
      {"a: 1\n---\n", "<error>"},
      {"---\na: 1\n...\n# done\n", "1"},
  });
}

TEST(LoadYaml, CharactersOutsideYamlsSetAreErrors) {
  expect_values({
      // C0 controls but TAB, LF and CR: nowhere, quoted or not.
      {"a: x\x01", "<error>"},
      {"a: 'x\x1B(B'", "<error>"},
      {"a: \"x\x1F\"", "<error>"},
      {"# \x07\na: 1", "<error>"},
      {"a:\tx\t# tabs separate", "x"},
      {"a: \"x\ty\"", "x\ty"},
      // DEL, C1 controls but NEL, U+FFFE and U+FFFF: only inside quoted scalars.
      {"a: x\x7F", "<error>"},
      {"a: x\xC2\x80", "<error>"},
      {"a: x\xC2\x9F", "<error>"},
      {"a: x\xEF\xBF\xBE", "<error>"},
      {"a: |\n  x\xEF\xBF\xBF\n", "<error>"},
      {"# \x7F\na: 1", "<error>"},
      {"a: ['x', y\x7F]", "<error>"},
      {"a: x\xC2\x85y\xC2\xA0\xEF\xBF\xBD", "x\xC2\x85y\xC2\xA0\xEF\xBF\xBD"},
      {"a: 'x\x7F\xC2\x80'", "x\x7F\xC2\x80"},
      {"a: \"\xC2\x9F\xEF\xBF\xBE\xEF\xBF\xBF\"", "\xC2\x9F\xEF\xBF\xBE\xEF\xBF\xBF"},
      // An escaped quote does not end the scalar; a quoted key may hold them too.
      {"a: 'it''s\x7F'", "it's\x7F"},
      {"a: \"q\\\"\x7F\"", "q\"\x7F"},
      {"'k\x7F': 1\na: !!str &n \"\x7F\"", "\x7F"},
  });
}

}  // namespace
}  // namespace korvane::loader
