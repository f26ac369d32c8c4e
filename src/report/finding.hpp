#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace korvane::report {

enum class Severity { High, Medium, Low, Info, Fail };

// "High", "Medium", ... as written in JSON.
std::string_view severity_name(Severity severity);
// "HIGH", "MEDIUM", ... as printed in text reports.
std::string_view severity_label(Severity severity);

// One diagnostic finding; every producer in the program reports through this record.
struct Finding {
  Severity severity;
  std::string code;
  std::string message;
  core::JsonObject data;
};

core::JsonValue to_json(const Finding& finding);
core::JsonArray to_json(const std::vector<Finding>& findings);

// The findings block of a text report: "- LABEL: message" lines, or "No findings.".
std::string format_findings(const std::vector<Finding>& findings);

}  // namespace korvane::report
