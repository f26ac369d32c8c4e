#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "model/json_reader.hpp"

namespace korvane::model {

// One document a run retrieved, as the run's pipeline reported it.
struct RetrievedDoc {
  std::string id;
  std::string text;
  std::optional<double> score;
  std::optional<std::string> source;
  // Written back with its keys in ascending byte order, whatever the order read.
  std::optional<std::map<std::string, Json>> metadata;
};

struct Claim {
  std::string text;
  std::optional<bool> supported;
  std::vector<std::string> evidence_doc_ids;
};

struct RunContext {
  std::optional<std::string> model;
  std::optional<std::uint64_t> top_k;
};

struct RunMetrics {
  std::optional<double> total_delta;
};

// One question-answering run: what was asked, answered and retrieved. Claims and metrics are
// carried as given; nothing here computes them.
struct RunArtifact {
  std::string question;
  std::string answer;
  std::vector<RetrievedDoc> retrieved_docs;
  std::vector<Claim> claims;
  std::optional<RunMetrics> metrics;
  std::optional<RunContext> context;
};

// Parses an artifact's JSON text. Absent optional members take their defaults; a missing
// required member, a member given twice, a value of the wrong type and a syntax error each
// throw core::Error with the reader's message, which names the line and column.
RunArtifact parse_run_artifact(std::string_view json_text);

// Reads one parsed value as a RetrievedDoc ("missing field `text`", "invalid type: ...");
// the messages name no position, the value having been parsed on its own.
RetrievedDoc retrieved_doc_from_json(const Json& value);

// The context of a run from the --model and --top-k options: none when neither is given.
std::optional<RunContext> run_context(const std::optional<std::string>& model,
                                      const std::optional<std::uint64_t>& top_k);

// The label validation messages give an artifact that is about to be written.
constexpr std::string_view k_out_artifact_label = "--out artifact";

// Throws the first broken rule: blank question, blank answer, blank document id, duplicate
// document id (ids compared exactly). `label` names the artifact in the message.
void validate_run_artifact(const RunArtifact& artifact, std::string_view label);

// Opens, parses and validates the artifact at `path` ("opening {}", "parsing {}: {}", or the
// validation message with the path as label).
RunArtifact load_run_artifact(const std::filesystem::path& path);

core::JsonValue to_json(const RetrievedDoc& doc);
// Every member written, absent ones as null; scores that are not finite as null.
core::JsonValue to_json(const RunArtifact& artifact);

// Creates the missing parent directories and writes the artifact as pretty JSON through a
// temporary file renamed over `path`, so a failed write leaves no partial artifact.
void write_run_artifact(const RunArtifact& artifact, const std::filesystem::path& path);

}  // namespace korvane::model
