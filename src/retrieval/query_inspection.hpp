#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "core/json.hpp"
#include "report/finding.hpp"
#include "report/html.hpp"
#include "retrieval/scoring.hpp"

namespace korvane::retrieval {

// What explain and compare-query share: ranking one query over a documents directory,
// the JSON report and the HTML page.

// The ranked results of one query, with (under --details) an excerpt of each one's chunk.
struct Inspection {
  std::vector<RankedResult> results;
  std::vector<std::string> excerpts;  // empty, or one per result
};

// Characters of chunk text an inspection shows for each result.
inline constexpr std::size_t k_excerpt_characters = 300;

// Builds the corpus and the embedder, then rank_query; under Detail::Ids also the excerpts.
Inspection inspect_query(const std::filesystem::path& docs, std::string_view query_text,
                         const config::Config& config,
                         report::Detail detail = report::Detail::Summary);

core::JsonValue to_json(const ScoreExplanation& explanation);
core::JsonValue to_json(const RankedResult& result);
// {meta, query, report}; each entry of `report` ends with its "chunk_text" when the
// inspection has excerpts.
core::JsonValue inspection_report(std::string_view command, std::string_view query_text,
                                  const Inspection& inspection);

using report::escape_html;

// The fixed parts of both pages around the result rows, all on one line.
struct HtmlPage {
  std::string_view title;
  std::string_view style;
  std::string_view heading;
  std::string_view query_paragraph;  // the opening <p> tag
  std::vector<std::string_view> header_cells;
};
std::string render_html(const HtmlPage& page, std::string_view query_text, std::string_view rows);

// The extra header cell and row cell of a page whose inspection has excerpts.
inline constexpr std::string_view k_text_header = "Text";
std::string excerpt_cell(const Inspection& inspection, std::size_t index);
// The "  text: ..." line of a text report under --details, or nothing.
std::string excerpt_line(const Inspection& inspection, std::size_t index);

}  // namespace korvane::retrieval
