#include "model/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::model {
namespace {

// An object of `count` members named k0, k1, ... cycling through `names` of them, so that
// names come again once the object is past any small size.
std::string repeated_names(int count, int names) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += "\"k" + std::to_string(i % names) + "\": " + std::to_string(i);
  }
  return text + "}";
}

// The value read is the one the library's own parser builds: a name given twice keeps its
// first place and takes its last value, in small objects and in large ones alike.
TEST(JsonReader, BuildsWhatTheLibraryParserBuilds) {
  const std::string texts[] = {
      R"({"a": 1, "b": [true, null, 2.5, "x"], "a": {"c": -3}})",
      repeated_names(15, 10),
      repeated_names(16, 16),
      repeated_names(40, 25),
      repeated_names(3000, 700),
      R"([{"id": "x", "id": "y"}, [], {}, 18446744073709551615, -9223372036854775808])",
      "\"plain\"",
  };
  for (const std::string& text : texts) {
    const Json read = parse_json(text);
    EXPECT_EQ(read.dump(), Json::parse(text).dump()) << text.substr(0, 80);
  }
}

// A rule keeps "wanted" whole, "list" and the root in place, anything else only when used.
TEST(JsonReader, KeepRuleBuildsOnlyWhatItAsksFor) {
  const KeepRule rule = [](const std::vector<std::string>& path) {
    if (path.empty() || path == std::vector<std::string>{"list"}) return Keep::InPlace;
    if (!path.empty() && path.back() == "wanted") return Keep::Whole;
    return Keep::IfUsed;
  };
  const struct {
    std::string text;
    std::string kept;
  } cases[] = {
      {R"({"a": 1, "wanted": {"x": [1, {"y": 2}]}, "b": {"c": [3]}})",
       R"({"wanted":{"x":[1,{"y":2}]}})"},
      // Elements of a container kept in place keep their indexes: those not kept read null.
      {R"({"list": [1, {"z": 2}, {"wanted": 3}, [4]]})",
       R"({"list":[null,null,{"wanted":3},null]})"},
      // Containers around a kept value stay, with nothing else in them.
      {R"({"deep": [[{"n": 0, "wanted": "w"}], [5]], "m": {}})", R"({"deep":[[{"wanted":"w"}]]})"},
      // A name given again for a value not kept leaves null in the first one's place.
      {R"({"e": {"wanted": 1}, "e": 2, "f": 3})", R"({"e":null})"},
      {R"({"wanted": 1, "wanted": 2})", R"({"wanted":2})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonReader(c.text).parse({}, 0, rule).dump(), c.kept) << c.text;
  }
}

// Elements taken as they end are left out of their arrays; the rest is built as usual.
TEST(JsonReader, TakeRuleTakesElementsAsTheyEnd) {
  std::vector<std::string> taken;
  const TakeRule take = [&](const std::vector<std::string>& path, Json& element) {
    if (path.size() != 2 || path[0] != "list" || element.is_number()) return false;
    taken.push_back(path[1] + "=" + element.dump());
    return true;
  };
  const Json value =
      JsonReader(R"({"list": [{"a": [1]}, 2, "x", [3]], "other": [4]})").parse({}, 0, {}, take);
  EXPECT_EQ(value.dump(), R"({"list":[2],"other":[4]})");
  EXPECT_EQ(taken, (std::vector<std::string>{R"(0={"a":[1]})", R"(2="x")", "3=[3]"}));
}

TEST(JsonReader, PointerTokens) {
  EXPECT_EQ(pointer_tokens(""), std::vector<std::string>{});
  EXPECT_EQ(pointer_tokens("/a~1b/~0c/0/"), (std::vector<std::string>{"a/b", "~c", "0", ""}));
  EXPECT_EQ(pointer_tokens("no-slash"), std::nullopt);
  EXPECT_EQ(pointer_tokens("/bad~2"), std::nullopt);
}

}  // namespace
}  // namespace korvane::model
