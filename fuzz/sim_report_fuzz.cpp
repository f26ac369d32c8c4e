// Simulation reports as compare-runs reads them: metrics, a core::Error, or a JSON syntax
// error (which the command reports as "parsing {path}").

#include <nlohmann/json.hpp>

#include "compare_runs/sim_metrics.hpp"
#include "core/error.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    korvane::compare_runs::read_sim_metrics(korvane::fuzz::as_text(data, size));
  } catch (const korvane::core::Error&) {
  } catch (const nlohmann::json::parse_error&) {
  }
  return 0;
}
