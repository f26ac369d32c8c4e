// The drift between two run artifacts as diff reads them: the input is the baseline, a NUL
// byte, then the current artifact (without a NUL, the text is compared with itself). A
// report in JSON and as text, or a core::Error, nothing else.

#include "core/error.hpp"
#include "core/json.hpp"
#include "fuzz_input.hpp"
#include "runs/drift.hpp"
#include "runs/drift_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = korvane::fuzz::as_text(data, size);
  const std::size_t nul = text.find('\0');
  const std::string_view baseline = text.substr(0, nul);
  const std::string_view current = nul == std::string_view::npos ? text : text.substr(nul + 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  try {
    const korvane::runs::DiffReport report = korvane::runs::analyze_drift(
        korvane::fuzz::as_file(bytes, baseline.size(), "baseline.json"),
        korvane::fuzz::as_file(bytes + (current.data() - text.data()), current.size(),
                               "current.json"));
    korvane::core::to_json_pretty(korvane::runs::to_json(report));
    korvane::runs::render_diff_text(report);
  } catch (const korvane::core::Error&) {
  }
  return 0;
}
