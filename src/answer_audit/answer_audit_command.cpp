/*
 * Turns the parsed options into an audit request, has it resolved against the CSV file, computes
 * the audit and reports the result as JSON and as plain text. Each step takes the result of the
 * one before, and errors are not caught here, so a failed resolution or computation ends the
 * command before a report is written.
 */
#include "answer_audit/answer_audit_command.hpp"

#include <fmt/format.h>

#include <string>

#include "answer_audit/audit_spec.hpp"
#include "answer_audit/claims.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"

namespace korvane::answer_audit {
namespace {

// Raw leaves the switch and shares the final return, so a value outside the listed ones also
// becomes "raw".
std::string granularity_word(cli::PeriodGranularity granularity) {
  switch (granularity) {
    case cli::PeriodGranularity::Month: return "month";
    case cli::PeriodGranularity::Week: return "week";
    case cli::PeriodGranularity::Raw: break;
  }
  return "raw";
}

// The values are matched to AuditRequest's fields by position, so their order must follow the
// struct; baseline and current, being alike, could be swapped without a compile error.
AuditRequest to_request(const cli::AnswerAudit& args) {
  return {args.data,
          args.auto_infer,
          granularity_word(args.period_granularity),
          args.group_by,
          args.metric,
          args.period_col,
          args.baseline,
          args.current,
          args.question,
          args.answer,
          args.weak_contribution_threshold};
}

std::string audit_text(const AuditSpec& audit_spec, const AuditReport& report) {
  // The underline is 15 characters, the length of the title.
  std::string out = "AI Answer Audit\n" + std::string(15, '=') + "\n\n";
  if (!audit_spec.auto_notes.empty()) {
    out += "Resolved config:\n";
    for (const std::string& note : audit_spec.auto_notes) out += fmt::format("- {}\n", note);
    out += "\n";
  }
  if (report.question) out += fmt::format("Question: {}\n", *report.question);
  out += fmt::format("Answer: {}\n\n", report.answer);
  out += fmt::format("Verdict: {}\n", report.verdict);
  out += fmt::format("Periods: baseline '{}' -> current '{}'\n", report.baseline_period,
                     report.current_period);
  out += fmt::format("Total delta: {}\n\n", core::format_signed(report.total_delta, 2));
  out += "Top Drivers:\n";
  for (const Driver& driver : report.top_drivers) {
    // Deltas and contributions carry their sign, so a driver that moved against the total stands
    // out.
    out += fmt::format("- {}: {} ({}%)\n", driver.label, core::format_signed(driver.delta, 2),
                       core::format_signed(driver.contribution_pct, 1));
  }
  out += "\n";
  if (report.issues.empty()) {
    out += "Issues: none\n";
  } else {
    out += "Issues:\n";
    for (const Issue& issue : report.issues) {
      out += fmt::format("- {}: {}\n", issue.code, issue.message);
    }
  }
  out += fmt::format("\nCoverage: {}% | Alignment score: {} | Confidence: {}\n",
                     core::format_fixed(report.coverage_pct, 0),
                     core::format_fixed(report.alignment_score, 2), report.confidence);
  return out;
}

}  // namespace

void run_answer_audit(const cli::AnswerAudit& args, const report::OutputOptions& outputs) {
  const AuditSpec audit_spec = resolve_audit_spec(to_request(args));
  const AuditReport audit = compute_audit(audit_spec);

  core::JsonObject document;
  document.add("meta", report::meta_header("answer-audit"))
      .add("auto_notes", core::to_json_array(audit_spec.auto_notes))
      .add("audit", to_json(audit));
  // The document is moved into one value, which then serves both the written file and the printed
  // report.
  const core::JsonValue json(std::move(document));
  report::write_report_json(outputs, "answer_audit.json", json);
  report::print_report(outputs, json, audit_text(audit_spec, audit));
}

}  // namespace korvane::answer_audit
