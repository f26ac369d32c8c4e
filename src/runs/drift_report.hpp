#pragma once

#include <string>

#include "model/run_artifact.hpp"
#include "runs/drift.hpp"

namespace korvane::runs {

// What the text report shows after a document id: " (score 0.82)" when it has a score, then
// a blank and its text with white space collapsed, quoted and cut to 120 characters.
std::string doc_snippet(const model::RetrievedDoc& doc);

// The human drift report; every line ends with a line break.
std::string render_diff_text(const DiffReport& report);

}  // namespace korvane::runs
