// The answer audit with every column inferred: the first line is the prose answer, the rest
// the CSV table. Schema inference, the per-segment drivers and the answer's claims run on
// both; a report or a core::Error, nothing else.

#include <string>

#include "answer_audit/audit_spec.hpp"
#include "answer_audit/claims.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = korvane::fuzz::as_text(data, size);
  const std::size_t end = text.find('\n');
  const std::size_t table = end == std::string_view::npos ? text.size() : end + 1;
  korvane::answer_audit::AuditRequest request;
  request.data = korvane::fuzz::as_file(data + table, size - table, "data.csv");
  request.auto_infer = true;
  request.answer = std::string(text.substr(0, end));
  try {
    const korvane::answer_audit::AuditSpec spec =
        korvane::answer_audit::resolve_audit_spec(request);
    korvane::core::to_json_pretty(
        korvane::answer_audit::to_json(korvane::answer_audit::compute_audit(spec)));
  } catch (const korvane::core::Error&) {
  }
  return 0;
}
