// Agent traces as mcp-import reads them: the first line holds the question, answer and docs
// pointers, separated by tabs (an empty field is a pointer not given), the rest is the trace.
// The imported artifact is validated and written: results or core::Error, nothing else.

#include <array>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "fuzz_input.hpp"
#include "model/json_reader.hpp"
#include "model/run_artifact.hpp"
#include "runs/trace_import.hpp"

namespace {

// The three pointers of the first line, and the trace after it.
korvane::runs::TracePointers take_pointers(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  std::array<std::optional<std::string>, 3> fields;
  for (auto& field : fields) {
    const std::size_t tab = line.find('\t');
    const std::string_view value = line.substr(0, tab);
    if (!value.empty()) field = std::string(value);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return {fields[0], fields[1], fields[2]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = korvane::fuzz::as_text(data, size);
  const korvane::runs::TracePointers pointers = take_pointers(text);
  try {
    const korvane::model::RunArtifact artifact =
        korvane::runs::import_trace(korvane::model::parse_json(text), pointers);
    korvane::model::validate_run_artifact(artifact, "fuzz");
    korvane::core::to_json_pretty(korvane::model::to_json(artifact));
  } catch (const korvane::core::Error&) {
  }
  return 0;
}
