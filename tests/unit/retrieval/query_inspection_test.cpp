/*
 * Checks HTML escaping of single strings and the JSON report for an inspected query. The report
 * test fills one ranked result by hand and compares the whole pretty-printed text, so key names,
 * their order and number formats are all fixed by it.
 */
#include "retrieval/query_inspection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace korvane::retrieval {
namespace {

TEST(EscapeHtml, FiveCharactersAmpersandFirst) {
  // The ampersand has to be replaced first: done last, it would turn the "&lt;" made from a
  // bracket into "&amp;lt;". Non-ASCII text passes through unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<b>a & \"b\"</b>", "&lt;b&gt;a &amp; &quot;b&quot;&lt;/b&gt;"},
      {"it's", "it&#39;s"},
      {"&lt;", "&amp;lt;"},  // existing entities are escaped again, once
      {"café — ok", "café — ok"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(escape_html(text), expected);
}

TEST(InspectionReport, EnvelopeAndKeyOrder) {
  // The score must print as 0.35, the short form of the 32-bit value; widened to double it would
  // show as 0.3499999940395355.
  RankedResult result{1, "a.md#0", "a.md", 0.35F, {}};
  result.explanation.chunk_id = "a.md#0";
  // Fields not set here are expected at their defaults. The total is assigned, not computed, so
  // this test says nothing about scoring.
  result.explanation.similarity = 0.35F;
  result.explanation.keyword_overlap = 1;
  result.explanation.total_score = 0.35F;
  const std::string json =
      core::to_json_pretty(inspection_report("compare-query", "q \"x\"", Inspection{{result}, {}}));
  // The quotes in the query arrive escaped for JSON, not for HTML. Whole-valued floats keep a
  // decimal, as in 0.0, while the integer counts do not.
  EXPECT_EQ(json,
            "{\n"
            "  \"meta\": {\n"
            "    \"schema_version\": \"1\",\n"
            "    \"tool_version\": \"0.1.3\",\n"
            "    \"command\": \"compare-query\"\n"
            "  },\n"
            "  \"query\": \"q \\\"x\\\"\",\n"
            "  \"report\": [\n"
            "    {\n"
            "      \"rank\": 1,\n"
            "      \"chunk_id\": \"a.md#0\",\n"
            "      \"doc_id\": \"a.md\",\n"
            "      \"score\": 0.35,\n"
            "      \"explanation\": {\n"
            "        \"chunk_id\": \"a.md#0\",\n"
            "        \"similarity\": 0.35,\n"
            "        \"keyword_overlap\": 1,\n"
            "        \"keyword_overlap_norm\": 0.0,\n"
            "        \"keyword_boost\": 0.0,\n"
            "        \"phrase_match\": false,\n"
            "        \"phrase_boost\": 0.0,\n"
            "        \"token_count\": 0,\n"
            "        \"metadata_boost\": 0.0,\n"
            "        \"length_penalty\": 0.0,\n"
            "        \"total_score\": 0.35\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
}

}  // namespace
}  // namespace korvane::retrieval
