/*
 * Reports how the score of each result of one query came about, as JSON, as an HTML table and as
 * text on standard output. run_explain takes a single Inspection from inspect_query and passes it
 * unchanged to the three reports, so they describe the same ranking. Both renderers here walk the
 * results by index, because the excerpt of a result is looked up by that index, and read the
 * numbers from its explanation.
 */
#include "retrieval/explain_command.hpp"

#include <fmt/format.h>

#include <string>

#include "core/fs.hpp"
#include "core/numbers.hpp"
#include "retrieval/query_inspection.hpp"

namespace korvane::retrieval {

namespace {

// The .query rule applies to the paragraph tag that html_page passes along with this style.
constexpr std::string_view k_style =
    "body { font-family: -apple-system, Segoe UI, Roboto, sans-serif; margin: 24px; color: "
    "#111; }"
    "h1 { margin: 0 0 8px; }"
    ".query { margin: 0 0 18px; color: #444; }"
    "table { border-collapse: collapse; width: 100%; font-size: 14px; }"
    "th, td { border: 1px solid #ddd; padding: 8px; text-align: left; vertical-align: top; }"
    "th { background: #f7f7f7; }"
    "code { background: #f3f3f3; padding: 1px 4px; border-radius: 4px; }";

std::string html_page(std::string_view query_text, const Inspection& inspection) {
  std::string rows;
  for (std::size_t i = 0; i < inspection.results.size(); ++i) {
    const RankedResult& r = inspection.results[i];
    const ScoreExplanation& e = r.explanation;
    rows += fmt::format(
        "<tr><td>{}</td><td><code>{}</code></td><td><code>{}</code></td><td>{}</td><td>{}</td>"
        "<td>{} ({})</td><td>{}</td><td>{}</td>{}</tr>",
        r.rank, escape_html(r.chunk_id), escape_html(r.doc_id),
        core::format_fixed(e.total_score, 3), core::format_fixed(e.similarity, 3),
        e.keyword_overlap, core::format_fixed(e.keyword_overlap_norm, 2),
        e.phrase_match ? "yes" : "no", e.token_count, excerpt_cell(inspection, i));
  }
  // The header cells must keep the order and number of the cells in the row format above: eight,
  // before the excerpt.
  HtmlPage page{"Korvane Explain",
                k_style,
                "Korvane Retrieval Explanation",
                "<p class=\"query\">",
                {"Rank", "Chunk", "Document", "Total score", "Semantic", "Keyword overlap",
                 "Phrase match", "Tokens"}};
  // The ninth heading depends on the whole excerpt list, not on a single row, so the columns stay
  // the same down the table.
  if (!inspection.excerpts.empty()) page.header_cells.push_back(k_text_header);
  return render_html(page, query_text, rows);
}

std::string text_report(std::string_view query_text, const Inspection& inspection) {
  std::string text =
      fmt::format("Retrieval Explanation\n{}\n\nQuery: {}\n\n", std::string(21, '='), query_text);
  for (std::size_t i = 0; i < inspection.results.size(); ++i) {
    const RankedResult& r = inspection.results[i];
    const ScoreExplanation& e = r.explanation;
    // Ids go in unescaped here, since this output is plain text and not markup.
    text += fmt::format("{} {} (doc: {})\n", r.rank, r.chunk_id, r.doc_id);
    text += fmt::format("  score: {}\n", core::format_fixed(e.total_score, 3));
    text += "  components:\n";
    text += fmt::format("    semantic: {}\n", core::format_fixed(e.similarity, 3));
    text += fmt::format("    keyword overlap: {} ({}) | keyword boost: {}\n", e.keyword_overlap,
                        core::format_fixed(e.keyword_overlap_norm, 2),
                        core::format_fixed(e.keyword_boost, 3));
    text += fmt::format("    metadata boost: {} | length penalty: {}\n",
                        core::format_fixed(e.metadata_boost, 3),
                        core::format_fixed(e.length_penalty, 3));
    text += fmt::format("    phrase match: {} | phrase boost: {} | tokens: {}\n",
                        e.phrase_match ? "true" : "false", core::format_fixed(e.phrase_boost, 3),
                        e.token_count);
    // Comes last in the entry, so that an excerpt follows the figures it belongs to.
    text += excerpt_line(inspection, i);
  }
  return text;
}

}  // namespace

void run_explain(const cli::Explain& args, const config::Config& config,
                 const report::OutputOptions& outputs) {
  // The results are not cut here: every one that inspect_query returns reaches the reports.
  const Inspection inspection =
      inspect_query(args.path, args.query, config, report::finding_detail(outputs));
  report::write_report_json(outputs, "explain.json",
                            inspection_report("explain", args.query, inspection));
  report::write_report_html(outputs, "explain.html", html_page(args.query, inspection));
  const std::string text = text_report(args.query, inspection);
  core::write_standard_output(text);
}

}  // namespace korvane::retrieval
