#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace korvane::report {

enum class Severity { High, Medium, Low, Info, Fail };

// "High", "Medium", ... as written in JSON.
std::string_view severity_name(Severity severity);
// "HIGH", "MEDIUM", ... as printed in text reports.
std::string_view severity_label(Severity severity);

// Whether producers name what each finding is about (--details, or a page that lists it).
enum class Detail { Summary, Ids };

// The documents, chunks or queries a finding is about, gathered only under Detail::Ids.
struct Subjects {
  std::string key;                 // "doc_ids", "chunk_ids" or "query_ids"
  std::vector<std::string> ids;    // every one, in the producer's order
  std::vector<std::string> notes;  // empty, or one short remark per id for the text report
};

// One diagnostic finding; every producer in the program reports through this record.
struct Finding {
  Severity severity;
  std::string code;
  std::string message;
  core::JsonObject data;
  std::optional<Subjects> subjects = std::nullopt;  // written only when present
};

// The finding with `data` plus, when it has subjects, their ids under their key and "count".
core::JsonValue to_json(const Finding& finding);
core::JsonArray to_json(const std::vector<Finding>& findings);

// The findings block of a text report: "- LABEL: message" lines, or "No findings.". A finding
// with subjects lists the first few ids indented under its line.
std::string format_findings(const std::vector<Finding>& findings);

// The ids a text report lists under a finding before "... and N more".
inline constexpr std::size_t k_listed_subjects = 10;

// The findings without their subjects: what reports show without --details.
std::vector<Finding> without_subjects(std::vector<Finding> findings);

}  // namespace korvane::report
