#pragma once

#include <optional>
#include <string>

#include "model/json_reader.hpp"
#include "model/run_artifact.hpp"

namespace korvane::runs {

// Where the user says the parts of a run are in a trace (RFC 6901 pointers); each part not
// given is looked for in the usual places.
struct TracePointers {
  std::optional<std::string> question;
  std::optional<std::string> answer;
  std::optional<std::string> docs;
};

// The text of a value: strings as they are, numbers and booleans as their JSON text, the
// first element of an array that has one, or the first of the members "text", "content",
// "answer", "output_text" and "message" that has one (so chat-style answers yield their text).
std::optional<std::string> string_like(const model::Json& value);

// The question, the answer and the retrieved documents of an agent trace of any shape, as a
// run artifact without claims, metrics or context (not yet validated).
model::RunArtifact import_trace(const model::Json& trace, const TracePointers& pointers);

}  // namespace korvane::runs
