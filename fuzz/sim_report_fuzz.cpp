// Simulation reports as compare-runs reads them: metrics or a core::Error. Text the JSON
// library itself refuses (syntax, numbers beyond a double) is left out: compare-runs reports
// those as "parsing {path}" with the library's reason, and they say nothing of the reader.

#include <nlohmann/json.hpp>

#include "compare_runs/sim_metrics.hpp"
#include "core/error.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = korvane::fuzz::as_text(data, size);
  if (!nlohmann::json::accept(text)) return 0;
  try {
    korvane::compare_runs::read_sim_metrics(text);
  } catch (const korvane::core::Error&) {
  }
  return 0;
}
