#pragma once

#include "cli/cli.hpp"
#include "report/report_output.hpp"

namespace korvane::answer_audit {

// `korvane answer-audit --data CSV --answer TEXT`: checks a prose answer about a metric
// against the table, writes answer_audit.json and prints the audit. A finished audit always
// succeeds, whatever its verdict. Reads only the CSV file.
void run_answer_audit(const cli::AnswerAudit& args, const report::OutputOptions& outputs);

}  // namespace korvane::answer_audit
