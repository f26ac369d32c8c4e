#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "core/json.hpp"
#include "retrieval/scoring.hpp"

namespace korvane::retrieval {

// What explain and compare-query share: ranking one query over a documents directory,
// the JSON report and the HTML page.

// Builds the corpus and the embedder, then rank_query.
std::vector<RankedResult> inspect_query(const std::filesystem::path& docs,
                                        std::string_view query_text, const config::Config& config);

core::JsonValue to_json(const ScoreExplanation& explanation);
core::JsonValue to_json(const RankedResult& result);
// {meta, query, report}
core::JsonValue inspection_report(std::string_view command, std::string_view query_text,
                                  const std::vector<RankedResult>& results);

// Replaces & first, then < > " and '.
std::string escape_html(std::string_view text);

// The fixed parts of both pages around the result rows, all on one line.
struct HtmlPage {
  std::string_view title;
  std::string_view style;
  std::string_view heading;
  std::string_view query_paragraph;  // the opening <p> tag
  std::vector<std::string_view> header_cells;
};
std::string render_html(const HtmlPage& page, std::string_view query_text, std::string_view rows);

}  // namespace korvane::retrieval
