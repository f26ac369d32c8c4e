/*
 * Runs one query over a directory and reports its leading results as JSON, as an HTML table and as
 * text on standard output. run_compare_query gets an Inspection from inspect_query, cuts it to
 * five results and hands that same cut object to the three reports, so they agree on what is
 * shown. The excerpts run parallel to the results and are looked up by the same index.
 */
#include "retrieval/compare_query_command.hpp"

#include <fmt/format.h>

#include <string>

#include "core/fs.hpp"
#include "core/numbers.hpp"
#include "retrieval/query_inspection.hpp"

namespace korvane::retrieval {

namespace {

constexpr std::size_t k_shown_results = 5;

constexpr std::string_view k_style =
    "body { font-family: -apple-system, Segoe UI, Roboto, sans-serif; margin: 24px; color: "
    "#111; }"
    "table { border-collapse: collapse; width: 100%; font-size: 14px; }"
    "th, td { border: 1px solid #ddd; padding: 8px; text-align: left; }"
    "th { background: #f7f7f7; }"
    "code { background: #f3f3f3; padding: 1px 4px; border-radius: 4px; }";

// Builds the rows as finished markup, so the ids must be escaped here. The excerpt cell stands
// outside the td tags of the format and has to bring its own.
std::string html_page(std::string_view query_text, const Inspection& inspection) {
  std::string rows;
  for (std::size_t i = 0; i < inspection.results.size(); ++i) {
    const RankedResult& r = inspection.results[i];
    rows += fmt::format(
        "<tr><td>{}</td><td><code>{}</code></td><td><code>{}</code></td><td>{}</td><td>{}</td>"
        "<td>{}</td>{}</tr>",
        r.rank, escape_html(r.chunk_id), escape_html(r.doc_id), core::format_fixed(r.score, 3),
        core::format_fixed(r.explanation.similarity, 3), r.explanation.keyword_overlap,
        excerpt_cell(inspection, i));
  }
  HtmlPage page{"Korvane Compare",
                k_style,
                "Korvane Retrieval Compare",
                "<p>",
                {"Rank", "Chunk", "Document", "Score", "Semantic", "Keyword overlap"}};
  // The header gets its seventh column just when there are excerpts; it has to match what
  // excerpt_cell adds to each row.
  if (!inspection.excerpts.empty()) page.header_cells.push_back(k_text_header);
  return render_html(page, query_text, rows);
}

std::string text_report(std::string_view query_text, const Inspection& inspection) {
  // The 17 signs underline the 17 characters of the heading, so the two change together.
  std::string text =
      fmt::format("Retrieval Compare\n{}\n\nQuery: {}\n\n", std::string(17, '='), query_text);
  for (std::size_t i = 0; i < inspection.results.size(); ++i) {
    const RankedResult& r = inspection.results[i];
    const ScoreExplanation& e = r.explanation;
    text += fmt::format("{} {} (doc: {})\n", r.rank, r.chunk_id, r.doc_id);
    text += fmt::format("  score: {}\n", core::format_fixed(r.score, 3));
    text += fmt::format("  semantic: {} | keyword overlap: {} | phrase match: {} | tokens: {}\n",
                        core::format_fixed(e.similarity, 3), e.keyword_overlap,
                        e.phrase_match ? "true" : "false", e.token_count);
    text += excerpt_line(inspection, i);
  }
  return text;
}

}  // namespace

void run_compare_query(const cli::CompareQuery& args, const config::Config& config,
                       const report::OutputOptions& outputs) {
  Inspection inspection =
      inspect_query(args.path, args.query, config, report::finding_detail(outputs));
  // Cut before the first report is written. Both lists are cut to the same length to keep their
  // indexes paired, and the size tests keep resize from padding a shorter list, such as an empty
  // excerpt list, with blank entries.
  if (inspection.results.size() > k_shown_results) inspection.results.resize(k_shown_results);
  if (inspection.excerpts.size() > k_shown_results) inspection.excerpts.resize(k_shown_results);
  report::write_report_json(outputs, "compare.json",
                            inspection_report("compare-query", args.query, inspection));
  report::write_report_html(outputs, "compare.html", html_page(args.query, inspection));
  const std::string text = text_report(args.query, inspection);
  core::write_standard_output(text);
}

}  // namespace korvane::retrieval
