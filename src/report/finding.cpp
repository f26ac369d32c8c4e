/*
 * Turns findings into the JSON and text forms that reports use. The severity functions supply the
 * fixed words, to_json merges a finding's subjects into its data, and format_findings writes an
 * indented block with a capped id list. Neither form takes a detail flag: a caller that wants no
 * ids runs without_subjects first.
 */
#include "report/finding.hpp"

#include <fmt/format.h>

#include <algorithm>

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
      .add("message", finding.message);
  // The subjects go into a copy, so the finding itself stays as it was for other outputs.
  core::JsonObject data = finding.data;
  if (finding.subjects) {
    // One member at a time: chained, GCC 12 reports a false maybe-uninitialized here.
    const Subjects& subjects = *finding.subjects;
    // With key doc_ids and ids a and b, data gains both ids under doc_ids and a count of 2.
    // Subjects that are present but empty still give an empty array and count 0.
    core::JsonValue ids(core::to_json_array(subjects.ids));
    core::JsonValue count(static_cast<std::uint64_t>(subjects.ids.size()));
    data.add(subjects.key, std::move(ids));
    data.add("count", std::move(count));
  }
  object.add("data", std::move(data));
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
    if (!finding.subjects) continue;
    const Subjects& subjects = *finding.subjects;
    // Of 12 ids, 10 are listed and the closing line says 2 more; with 10 or fewer that line is
    // left out.
    const std::size_t listed = std::min(subjects.ids.size(), k_listed_subjects);
    for (std::size_t i = 0; i < listed; ++i) {
      out += "    " + subjects.ids[i];
      if (i < subjects.notes.size() && !subjects.notes[i].empty()) {
        out += " (" + subjects.notes[i] + ")";
      }
      out += '\n';
    }
    if (subjects.ids.size() > listed) {
      out += fmt::format("    ... and {} more\n", subjects.ids.size() - listed);
    }
  }
  return out;
}

std::vector<Finding> without_subjects(std::vector<Finding> findings) {
  for (Finding& finding : findings) finding.subjects.reset();
  return findings;
}

}  // namespace korvane::report
