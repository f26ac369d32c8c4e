/*
 * Renders audit pages to HTML strings and checks them by substring search, so layout can change
 * while ids, key texts and escaping stay fixed. One helper builds a page with every optional part
 * filled and hostile text in many fields; two tests render it, one for escaping and one for the
 * policy, sections and charts. A third renders a nearly empty page to prove that absent parts
 * leave no trace. The last checks the one-line excerpts, whose limit counts characters and not
 * bytes.
 */
#include "report/audit_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "report/html.hpp"

namespace korvane::report {
namespace {

// Holds all five characters that need escaping: the angle brackets, both kinds of quote and the
// ampersand. The next constant is its exact escaped form, so the two must be changed together.
constexpr const char* k_hostile = "<script>alert('x')</script>\"&";
constexpr const char* k_escaped = "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&quot;&amp;";

std::string lowered(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A page with the hostile text in every place a document, query or path can reach.
AuditPage hostile_page() {
  AuditPage page;
  page.command = "simulate";
  page.heading = "RAG Retrieval Simulation";
  page.summary = {{"Documents path", k_hostile}, {k_hostile, "1"}};
  Finding finding{Severity::High, "DOMINANT_DOCUMENT", std::string(k_hostile) + " wins", {}};
  // Ids and notes run in parallel, so the empty note belongs to q2; the test below expects that
  // entry as a bare list item.
  finding.subjects = Subjects{"query_ids", {k_hostile, "q2"}, {k_hostile, ""}};
  page.findings = {finding};
  // The upper bound is 100, so the marker at 60 is on the scale while the one at 1200 must be
  // labelled "(off scale)".
  page.token_counts = Histogram{"Token count of each chunk",
                                "tokens per chunk",
                                {1, 5, 80},
                                0,
                                100,
                                10,
                                {{60, "min_tokens 60"}, {1200, "max_tokens 1200"}},
                                {}};
  page.top1_scores = Histogram{"Top-1 score",
                               "top-1 score",
                               {0.1, 0.5},
                               0,
                               1,
                               20,
                               {{0.25, "no match < 0.25"}, {0.35, "weak < 0.35"}},
                               {}};
  page.top1_shares =
      BarChart{"Share", "share", {{k_hostile, 0.5, "1 of 2"}}, 1.0, {{0.4, "dominant"}}, {}};
  // One failed line without a rank and one passed line at rank 1, so that both the FAIL and the
  // PASS cell are rendered.
  page.expectations = std::vector<ExpectationLine>{
      {k_hostile, k_hostile, {k_hostile}, std::nullopt, false}, {"q2", "ok", {"a.md"}, 1, true}};
  page.coverage = CoverageBands{3, 2, 1, 0.35F, 0.25F};
  return page;
}

TEST(AuditPage, EscapesEveryTextAndCarriesNoScript) {
  const std::string html = render_audit_page(hostile_page());
  // Lowering the page first catches a script tag in any letter case.
  EXPECT_EQ(lowered(html).find("<script"), std::string::npos);
  // This fails if even one field is written raw, whereas the next check only proves that at least
  // one was escaped.
  EXPECT_EQ(html.find(k_hostile), std::string::npos);
  EXPECT_NE(html.find(k_escaped), std::string::npos);
}

TEST(AuditPage, PolicySectionsIdsAndThresholds) {
  const std::string html = render_audit_page(hostile_page());
  EXPECT_TRUE(html.starts_with("<!doctype html>"));
  EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; style-src 'unsafe-inline'; img-src data:\"/>"),
            std::string::npos);
  for (const char* part :
       {"id=\"summary\"", "id=\"findings\"", "id=\"chunk-tokens\"", "id=\"top1-scores\"",
        "id=\"top1-shares\"", "id=\"expectations\"", "id=\"coverage\"",
        "data-key=\"query_ids\" data-count=\"2\"", "<li>q2</li>", "min_tokens 60",
        "max_tokens 1200 (off scale)", "no match &lt; 0.25", "weak &lt; 0.35", "dominant",
        "<td class=\"fail\">FAIL</td>", "<td class=\"pass\">PASS</td>", "@media print"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  // Three charts and the coverage bar, all inline.
  std::size_t svgs = 0;
  // Restarting one past the last match moves the search forward; from the same position it would
  // find the same tag for ever.
  for (std::size_t at = html.find("<svg"); at != std::string::npos;
       at = html.find("<svg", at + 1)) {
    ++svgs;
  }
  EXPECT_EQ(svgs, 4U);
  // No link or source attribute may appear, so the page loads nothing from outside. The policy's
  // "img-src data:" does not trip the next check, as no equals sign follows "src" there.
  EXPECT_EQ(html.find("href="), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
}

TEST(AuditPage, AbsentPartsAreLeftOut) {
  AuditPage page;
  page.command = "chunks";
  page.heading = "Chunk Diagnostics";
  const std::string html = render_audit_page(page);
  EXPECT_NE(html.find("<p>No findings.</p>"), std::string::npos);
  for (const char* part : {"<svg", "id=\"charts\"", "id=\"expectations\"", "id=\"coverage\""}) {
    EXPECT_EQ(html.find(part), std::string::npos) << part;
  }
}

TEST(Excerpt, OneLineCutAtTheLimitByCharacters) {
  // White space and control characters (an escape sequence's ESC) become one space.
  EXPECT_EQ(excerpt("  a\n\n b\tc\x1b[31m  ", 100), "a b c [31m");
  // The limit is 5 characters: six accented letters take 12 bytes in UTF-8, yet five of them are
  // kept before the ellipsis.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"abcde", "abcde"},         // exactly the limit
      {"abcdef", "abcde\u2026"},  // one over
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9\u00e9\u00e9\u2026"},
      {"abcd efgh", "abcd\u2026"},  // no space left dangling before the cut
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(excerpt(text, 5), expected) << text;
}

}  // namespace
}  // namespace korvane::report
