#include "report/finding.hpp"

#include <fmt/format.h>

namespace korvane::report {

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::High: return "High";
    case Severity::Medium: return "Medium";
    case Severity::Low: return "Low";
    case Severity::Info: return "Info";
    case Severity::Fail: return "Fail";
  }
  return "";
}

std::string_view severity_label(Severity severity) {
  switch (severity) {
    case Severity::High: return "HIGH";
    case Severity::Medium: return "MEDIUM";
    case Severity::Low: return "LOW";
    case Severity::Info: return "INFO";
    case Severity::Fail: return "FAIL";
  }
  return "";
}

core::JsonValue to_json(const Finding& finding) {
  core::JsonObject object;
  object.add("severity", severity_name(finding.severity))
      .add("code", finding.code)
      .add("message", finding.message)
      .add("data", finding.data);
  return object;
}

core::JsonArray to_json(const std::vector<Finding>& findings) {
  core::JsonArray array;
  array.reserve(findings.size());
  for (const auto& finding : findings) array.push_back(to_json(finding));
  return array;
}

std::string format_findings(const std::vector<Finding>& findings) {
  if (findings.empty()) return "No findings.\n";
  std::string out;
  for (const auto& finding : findings) {
    out += fmt::format("- {}: {}\n", severity_label(finding.severity), finding.message);
  }
  return out;
}

}  // namespace korvane::report
