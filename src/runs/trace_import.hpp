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

// What import_trace can read of a trace with these pointers: the values at the pointers (or at
// the usual places) and the containers on the way to them, and, when the documents are to be
// searched for, every value of a member with a documents name and the containers around it.
// The rest of a large trace (its events) need not be built.
model::KeepRule trace_parts(const TracePointers& pointers);

// The question, the answer and the retrieved documents of an agent trace of any shape, as a
// run artifact without claims, metrics or context (not yet validated).
model::RunArtifact import_trace(const model::Json& trace, const TracePointers& pointers);

}  // namespace korvane::runs
