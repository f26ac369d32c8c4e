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

TEST(LoadYaml, EscapesOfDoubleQuotedScalarsAreUtf8) {
  const struct {
    std::string yaml;
    std::string value;
  } cases[] = {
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_of_a(c.yaml), c.value) << c.yaml;
  }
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

}  // namespace
}  // namespace korvane::loader
