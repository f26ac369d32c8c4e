/*
 * Checks the JSON writer: objects and arrays are built in memory, then printed either indented or
 * compact, and the exact text is compared. Between them the tests fix key order, number formatting
 * and string escaping.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace korvane::core {
namespace {

TEST(Json, PrettyPrintsWithTwoSpacesAndKeyOrder) {
  JsonObject inner;
  // Keys are added out of alphabetical order, so sorted output would fail.
  inner.add("b", 1).add("a", JsonArray{});
  JsonObject object;
  object.add("z", "é\"\n")
      .add("list", JsonArray{JsonValue(1U), JsonValue(-2), JsonValue(true), JsonValue()})
      .add("inner", inner)
      .add("empty", JsonObject{});
  EXPECT_EQ(to_json_pretty(object),
            "{\n"
            "  \"z\": \"é\\\"\\n\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"inner\": {\n"
            "    \"b\": 1,\n"
            "    \"a\": []\n"
            "  },\n"
            "  \"empty\": {}\n"
            "}");
  EXPECT_EQ(to_json_compact(object),
            R"({"z":"é\"\n","list":[1,-2,true,null],"inner":{"b":1,"a":[]},"empty":{}})");
}

TEST(Json, FloatsAtTheirOwnWidthAndNonFiniteAsNull) {
  // The third value is a float widened to double, so it prints with a double's digits and not as
  // 0.33333334.
  const JsonArray numbers{JsonValue(0.35F), JsonValue(1.0F),
                          JsonValue(static_cast<double>(1.0F / 3.0F)),
                          JsonValue(std::numeric_limits<float>::quiet_NaN()),
                          JsonValue(-std::numeric_limits<double>::infinity())};
  EXPECT_EQ(to_json_compact(numbers), "[0.35,1.0,0.3333333432674408,null,null]");
}

TEST(Json, ControlCharactersAreEscaped) {
  EXPECT_EQ(to_json_compact(JsonValue(std::string("\x01\t", 2))), R"("\u0001\t")");
}

}  // namespace
}  // namespace korvane::core
