// Run artifacts (read, then validated) and agent traces (imported with the default
// pointers): results or core::Error, nothing else.

#include "core/error.hpp"
#include "fuzz_input.hpp"
#include "model/json_reader.hpp"
#include "model/run_artifact.hpp"
#include "runs/trace_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = korvane::fuzz::as_text(data, size);
  try {
    const korvane::model::RunArtifact artifact = korvane::model::parse_run_artifact(text);
    korvane::model::validate_run_artifact(artifact, "fuzz");
  } catch (const korvane::core::Error&) {
  }
  try {
    korvane::runs::import_trace(korvane::model::parse_json(text), {});
  } catch (const korvane::core::Error&) {
  }
  return 0;
}
