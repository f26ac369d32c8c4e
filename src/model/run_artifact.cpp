/*
 * Turns run artifacts into records and back, between JSON text, files and the structs of the
 * header. Loading reads the file, parses it and then validates the result; parsing makes one cheap
 * pass that turns each retrieved document into a record as it is read, and only on failure a
 * second pass that knows positions. RecordReader holds the rules on shape for both passes, so they
 * accept and reject the same members. Writing goes the other way, through one JSON object whose
 * documents are converted one at a time, so neither direction holds the JSON of all the documents
 * at once.
 */
#include "model/run_artifact.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/error.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"

namespace korvane::model {
namespace {

// These tables repeat the keys that the RecordReader methods compare against, so a field added to
// a record has to be added in both places.
constexpr std::array<std::string_view, 6> k_artifact_fields = {
    "question", "answer", "retrieved_docs", "claims", "metrics", "context"};
constexpr std::array<std::string_view, 5> k_doc_fields = {"id", "text", "score", "source",
                                                          "metadata"};
constexpr std::array<std::string_view, 3> k_claim_fields = {"text", "supported",
                                                            "evidence_doc_ids"};
constexpr std::array<std::string_view, 2> k_context_fields = {"model", "top_k"};
constexpr std::array<std::string_view, 1> k_metrics_fields = {"total_delta"};

// N is deduced from the table, so one linear search serves tables of different lengths; the
// longest has six names.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether `key` is a field of the record at `path` inside an artifact.
bool is_artifact_field(const std::vector<std::string>& path, std::string_view key) {
  // An empty path is the artifact itself; each step into a member or an array element adds one
  // entry.
  if (path.empty()) return contains(k_artifact_fields, key);
  if (path.size() == 1 && path[0] == "context") return contains(k_context_fields, key);
  if (path.size() == 1 && path[0] == "metrics") return contains(k_metrics_fields, key);
  // The second entry is the element's place in the array, so the path to a document or claim has
  // two entries where context and metrics have one.
  if (path.size() == 2 && path[0] == "retrieved_docs") return contains(k_doc_fields, key);
  if (path.size() == 2 && path[0] == "claims") return contains(k_claim_fields, key);
  // Keys inside a document's metadata end here: with the path retrieved_docs, 0, metadata there
  // are three entries, no test above matches, and the key counts as free-form.
  return false;
}

// Reads the records out of parsed JSON. With `positions`, messages name where the value in
// question ends; members are read in the order written, so the first wrong one is reported,
// and missing fields after all of them, as the record ends.
class RecordReader {
 public:
  explicit RecordReader(const JsonReader* positions) : positions_(positions) {}

  RunArtifact artifact(const Json& value) const {
    const std::string at;
    if (!value.is_object()) wrong_type(value, "a run artifact object", at);
    RunArtifact artifact;
    // Presence is tracked apart from the value because an empty string is present: it passes here
    // and is turned down later by validate_run_artifact.
    bool has_question = false;
    bool has_answer = false;
    for (const auto& member : value.items()) {
      const std::string& key = member.key();
      const Json& v = member.value();
      const std::string here = JsonReader::child(at, key);
      // A key that matches none of these branches is passed over without an error.
      if (key == "question") {
        artifact.question = string(v, here);
        has_question = true;
      } else if (key == "answer") {
        artifact.answer = string(v, here);
        has_answer = true;
      } else if (key == "retrieved_docs") {
        // Null is an error here and for claims, since list wants an array; metrics and context
        // take null as absent.
        artifact.retrieved_docs = list(v, here, &RecordReader::doc);
      } else if (key == "claims") {
        artifact.claims = list(v, here, &RecordReader::claim);
      } else if (key == "metrics") {
        artifact.metrics = metrics(v, here);
      } else if (key == "context") {
        artifact.context = context(v, here);
      }
    }
    // With both missing, only `question` is reported, because fail throws.
    if (!has_question) fail("missing field `question`", at);
    if (!has_answer) fail("missing field `answer`", at);
    return artifact;
  }

  // Public because documents are also read on their own, outside artifact: by the take rule in
  // parse_run_artifact and by retrieved_doc_from_json.
  RetrievedDoc doc(const Json& value, const std::string& at) const {
    if (!value.is_object()) wrong_type(value, "a retrieved doc object", at);
    RetrievedDoc doc;
    bool has_id = false;
    bool has_text = false;
    for (const auto& member : value.items()) {
      const std::string& key = member.key();
      const Json& v = member.value();
      const std::string here = JsonReader::child(at, key);
      if (key == "id") {
        doc.id = string(v, here);
        has_id = true;
      } else if (key == "text") {
        doc.text = string(v, here);
        has_text = true;
      } else if (key == "score") {
        doc.score = optional_number(v, here);
      } else if (key == "source") {
        // An explicit null leaves the optional unset, just as an absent member does.
        if (!v.is_null()) doc.source = string(v, here);
      } else if (key == "metadata") {
        if (!v.is_null()) {
          if (!v.is_object()) wrong_type(v, "a map", here);
          // The map is created before the loop so that an empty object stays distinct from null:
          // `{}` gives an empty map, null gives no map.
          doc.metadata.emplace();
          // Values are kept as parsed JSON of whatever shape; to_value converts them when the
          // document is written.
          for (const auto& entry : v.items()) (*doc.metadata)[entry.key()] = entry.value();
        }
      }
    }
    if (!has_id) fail("missing field `id`", at);
    if (!has_text) fail("missing field `text`", at);
    return doc;
  }

 private:
  [[noreturn]] void fail(const std::string& message, const std::string& at) const {
    throw core::Error(message + (positions_ != nullptr ? positions_->where(at) : std::string()));
  }

  [[noreturn]] void wrong_type(const Json& value, std::string_view expected,
                               const std::string& at) const {
    fail(fmt::format("invalid type: {}, expected {}", describe_value(value), expected), at);
  }

  std::string string(const Json& value, const std::string& at) const {
    if (!value.is_string()) wrong_type(value, "a string", at);
    return value.get<std::string>();
  }

  // Integers pass as well as fractions, so a score of 1 is read as 1.0; an integer too large for a
  // double to hold exactly is rounded.
  std::optional<double> optional_number(const Json& value, const std::string& at) const {
    if (value.is_null()) return std::nullopt;
    if (!value.is_number()) wrong_type(value, "a number", at);
    return value.get<double>();
  }

  // Record is deduced from the return type of the element reader, so the same loop builds
  // documents, claims and plain strings.
  template <class Record>
  std::vector<Record> list(const Json& value, const std::string& at,
                           Record (RecordReader::*element)(const Json&, const std::string&)
                               const) const {
    if (!value.is_array()) wrong_type(value, "a sequence", at);
    std::vector<Record> records;
    records.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      // The index joins the path, so an error in the third element is placed under 2. The first
      // bad element throws and the records read so far are dropped.
      records.push_back((this->*element)(value[i], JsonReader::child(at, std::to_string(i))));
    }
    return records;
  }

  std::string string_element(const Json& value, const std::string& at) const {
    return string(value, at);
  }

  Claim claim(const Json& value, const std::string& at) const {
    if (!value.is_object()) wrong_type(value, "a claim object", at);
    Claim claim;
    bool has_text = false;
    for (const auto& member : value.items()) {
      const std::string& key = member.key();
      const Json& v = member.value();
      const std::string here = JsonReader::child(at, key);
      if (key == "text") {
        claim.text = string(v, here);
        has_text = true;
      } else if (key == "supported") {
        // Three outcomes are kept apart: true, false, and unset for null or an absent member. A
        // string such as "true" is an error.
        if (!v.is_null() && !v.is_boolean()) wrong_type(v, "a boolean", here);
        if (v.is_boolean()) claim.supported = v.get<bool>();
      } else if (key == "evidence_doc_ids") {
        claim.evidence_doc_ids = list(v, here, &RecordReader::string_element);
      }
    }
    if (!has_text) fail("missing field `text`", at);
    return claim;
  }

  std::optional<RunMetrics> metrics(const Json& value, const std::string& at) const {
    // Null gives no metrics at all, while `{}` gives a RunMetrics whose total_delta is unset.
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) wrong_type(value, "a metrics object", at);
    RunMetrics metrics;
    for (const auto& member : value.items()) {
      if (member.key() == "total_delta") {
        metrics.total_delta = optional_number(member.value(), JsonReader::child(at, member.key()));
      }
    }
    return metrics;
  }

  std::optional<RunContext> context(const Json& value, const std::string& at) const {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) wrong_type(value, "a context object", at);
    RunContext context;
    for (const auto& member : value.items()) {
      const Json& v = member.value();
      const std::string here = JsonReader::child(at, member.key());
      if (member.key() == "model") {
        if (!v.is_null()) context.model = string(v, here);
      } else if (member.key() == "top_k" && !v.is_null()) {
        // is_number_integer holds for signed and unsigned storage alike, so this test singles out
        // negative numbers: -3 gives "invalid value: integer `-3`". A fraction such as 2.5 is not
        // an integer, falls to the next check and is reported as a wrong type.
        if (v.is_number_integer() && !v.is_number_unsigned()) {
          fail(fmt::format("invalid value: integer `{}`, expected an unsigned integer", v.dump()),
               here);
        }
        if (!v.is_number_unsigned()) wrong_type(v, "an unsigned integer", here);
        context.top_k = v.get<std::uint64_t>();
      }
    }
    return context;
  }

  // Not owned, so the JsonReader must outlive this object; null means that messages carry no
  // position.
  const JsonReader* positions_;
};

// Values of any shape (document metadata) written back as read.
core::JsonValue to_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>();
    // The two integer kinds are read separately because a value above 9223372036854775807 fits
    // only the unsigned one.
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case Json::value_t::number_float: return value.get<double>();
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::array: {
      core::JsonArray array;
      // Arrays and objects recurse, so the depth of the calls follows the nesting of the value.
      for (const Json& element : value) array.push_back(to_value(element));
      return array;
    }
    case Json::value_t::object: {
      core::JsonObject object;
      for (const auto& member : value.items()) object.add(member.key(), to_value(member.value()));
      return object;
    }
    default: return nullptr;
  }
}

core::JsonValue to_json(const Claim& claim) {
  core::JsonObject object;
  object.add("text", claim.text)
      .add("supported", claim.supported)
      .add("evidence_doc_ids", core::to_json_array(claim.evidence_doc_ids));
  return object;
}

}  // namespace

RunArtifact parse_run_artifact(std::string_view json_text) {
  try {
    // The documents become records as they are read: the JSON of them all would take several
    // times the text.
    std::vector<RetrievedDoc> docs;
    // Returning true tells the parser that the element has been taken. The rule fills `docs` by
    // reference, in reading order, so `docs` has to be declared before the parse and outlive it.
    const TakeRule take = [&](const std::vector<std::string>& path, Json& element) {
      // The path retrieved_docs, 1 is the second document and is taken; claims, 0 is not, nor is
      // anything deeper inside a document.
      if (path.size() != 2 || path[0] != "retrieved_docs") return false;
      docs.push_back(RecordReader(nullptr).doc(element, ""));
      return true;
    };
    const Json value = JsonReader(json_text).parse(is_artifact_field, 0, {}, take);
    RunArtifact artifact = RecordReader(nullptr).artifact(value);
    // The taken documents replace whatever the reader put in the list, so this must come after
    // artifact() has returned.
    artifact.retrieved_docs = std::move(docs);
    return artifact;
  } catch (const core::Error&) {
    // Keeping where every value ends costs more than the reading itself, so it is done only
    // for an artifact already known to be wrong, to say where. Four levels reach the elements
    // of a claim's evidence_doc_ids.
    JsonReader located(json_text);
    // No take rule this time, so the documents stay in the tree and are checked in their place
    // among the other members. That can change which error is reported: a wrong `question` written
    // before a bad document is now found first, although the first pass stopped at the document.
    const Json again = located.parse(is_artifact_field, 4);
    return RecordReader(&located).artifact(again);
  }
}

RetrievedDoc retrieved_doc_from_json(const Json& value) {
  return RecordReader(nullptr).doc(value, "");
}

std::optional<RunContext> run_context(const std::optional<std::string>& model,
                                      const std::optional<std::uint64_t>& top_k) {
  // The test is for presence, not value: a top_k of 0 still makes a context, with the model left
  // unset.
  if (!model && !top_k) return std::nullopt;
  return RunContext{model, top_k};
}

void validate_run_artifact(const RunArtifact& artifact, std::string_view label) {
  // Trimming serves the test alone; the text itself keeps its surrounding whitespace.
  if (core::trim(artifact.question).empty()) {
    throw core::Error(fmt::format("invalid run artifact {}: 'question' must not be empty", label));
  }
  if (core::trim(artifact.answer).empty()) {
    throw core::Error(fmt::format("invalid run artifact {}: 'answer' must not be empty", label));
  }
  // The views point into the ids of `artifact`, which is not changed while the set lives, so no id
  // is copied.
  std::unordered_set<std::string_view> seen;
  for (const RetrievedDoc& doc : artifact.retrieved_docs) {
    if (core::trim(doc.id).empty()) {
      throw core::Error(
          fmt::format("invalid run artifact {}: retrieved_docs contains empty 'id'", label));
    }
    // insert reports false when the id is already in the set. Ids go in untrimmed, so "a" and "a "
    // count as two.
    if (!seen.insert(doc.id).second) {
      throw core::Error(
          fmt::format("invalid run artifact {}: duplicate retrieved_docs id '{}'", label, doc.id));
    }
  }
}

RunArtifact load_run_artifact(const std::filesystem::path& path) {
  const std::string text =
      core::with_context("opening " + path.string(), [&] { return core::read_file(path); });
  // Declared outside the try so that validation can run after it: validation messages already name
  // the path through their label and must not gain the "parsing" prefix too.
  RunArtifact artifact;
  try {
    artifact = parse_run_artifact(text);
  } catch (const core::Error& error) {
    throw core::Error(fmt::format("parsing {}: {}", path.string(), error.what()));
  }
  validate_run_artifact(artifact, path.string());
  return artifact;
}

core::JsonValue to_json(const RetrievedDoc& doc) {
  // Left as it is when the document has no metadata, so that absent metadata and an empty map are
  // written differently.
  core::JsonValue metadata;
  if (doc.metadata) {
    core::JsonObject object;
    for (const auto& [key, value] : *doc.metadata) object.add(key, to_value(value));
    metadata = std::move(object);
  }
  core::JsonObject object;
  object.add("id", doc.id)
      .add("text", doc.text)
      .add("score", doc.score)
      .add("source", doc.source)
      .add("metadata", std::move(metadata));
  return object;
}

namespace {

// The artifact's members, its documents as given.
core::JsonObject artifact_object(const RunArtifact& artifact, core::JsonValue docs) {
  core::JsonArray claims;
  for (const Claim& claim : artifact.claims) claims.push_back(to_json(claim));
  core::JsonValue metrics;
  if (artifact.metrics)
    metrics = core::JsonObject().add("total_delta", artifact.metrics->total_delta);
  core::JsonValue context;
  if (artifact.context) {
    context = core::JsonObject()
                  .add("model", artifact.context->model)
                  .add("top_k", artifact.context->top_k);
  }
  core::JsonObject object;
  // The order of these calls is the order of the members in the output, for to_json and
  // write_run_artifact alike.
  object.add("question", artifact.question)
      .add("answer", artifact.answer)
      .add("retrieved_docs", std::move(docs))
      .add("claims", std::move(claims))
      .add("metrics", std::move(metrics))
      .add("context", std::move(context));
  return object;
}

}  // namespace

core::JsonValue to_json(const RunArtifact& artifact) {
  core::JsonArray docs;
  for (const RetrievedDoc& doc : artifact.retrieved_docs) docs.push_back(to_json(doc));
  return artifact_object(artifact, std::move(docs));
}

void write_run_artifact(const RunArtifact& artifact, const std::filesystem::path& path) {
  core::create_parent_directories(path);
  // The text of to_json_pretty(to_json(artifact)), each document turned into JSON only as it
  // is written: the JSON of them all would take several times the artifact.
  const core::JsonObject object = artifact_object(artifact, nullptr);
  // The null passed for the documents above only holds their place in the member order; the loop
  // below recognises the key and writes the real documents there.
  core::write_file(path, [&](const auto& write) {
    // The opening brace doubles as the first separator: the first member is preceded by `{` and a
    // line break, each later one by a comma and a line break. This relies on the object having at
    // least one member, which artifact_object ensures.
    const char* separator = "{\n  ";
    for (const auto& [key, value] : object.members()) {
      write(separator);
      separator = ",\n  ";
      write(core::to_json_pretty(key));
      write(": ");
      if (key != "retrieved_docs") {
        write(core::to_json_pretty(value, 1));
      } else if (artifact.retrieved_docs.empty()) {
        // An empty list needs its own branch, because the loop below writes the opening bracket
        // only ahead of a first document.
        write("[]");
      } else {
        const char* before = "[\n    ";
        for (const RetrievedDoc& doc : artifact.retrieved_docs) {
          write(before);
          before = ",\n    ";
          // Depth 2 matches the four spaces in `before`, as depth 1 matches the two spaces in
          // `separator`; these must change together to keep the layout the same as that of
          // to_json_pretty. The JSON of each document is released before the next is built.
          write(core::to_json_pretty(to_json(doc), 2));
        }
        write("\n  ]");
      }
    }
    write("\n}");
  });
}

}  // namespace korvane::model
