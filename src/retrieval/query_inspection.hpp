#pragma once

#include <filesystem>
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
                                        std::string_view query_text,
                                        const config::Config& config);

core::JsonValue to_json(const ScoreExplanation& explanation);
core::JsonValue to_json(const RankedResult& result);
// {meta, query, report}
core::JsonValue inspection_report(std::string_view command, std::string_view query_text,
                                  const std::vector<RankedResult>& results);

// Replaces & first, then < > " and '.
std::string escape_html(std::string_view text);

}  // namespace korvane::retrieval
