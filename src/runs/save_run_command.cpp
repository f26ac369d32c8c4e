#include "runs/save_run_command.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "core/error.hpp"
#include "core/fs.hpp"
#include "model/json_reader.hpp"
#include "model/run_artifact.hpp"

namespace korvane::runs {
namespace {

// The documents of a parsed --retrieved-docs file, after those already taken out of it.
std::vector<model::RetrievedDoc> docs_of(const model::Json& value,
                                         std::vector<model::RetrievedDoc> docs) {
  const model::Json* list = &value;
  if (value.is_object() && value.contains("retrieved_docs")) {
    list = &value["retrieved_docs"];
    if (!list->is_array()) {
      throw core::Error(
          fmt::format("invalid type: {}, expected a sequence", model::describe_value(*list)));
    }
  } else if (!value.is_array()) {
    throw core::Error(
        "retrieved docs JSON must be an array or contain a 'retrieved_docs' array field");
  }
  for (const model::Json& element : *list) docs.push_back(model::retrieved_doc_from_json(element));
  return docs;
}

// The documents of a --retrieved-docs file: an array of them, or an object whose
// `retrieved_docs` member is one. Failures carry the reader's message alone.
std::vector<model::RetrievedDoc> read_retrieved_docs(const std::filesystem::path& path) {
  const std::string text = core::read_file(path);
  // The documents become records as they are read, until one is wrong: the JSON of them all
  // would take several times the text. The rest, if any, are read from the parsed value.
  std::vector<model::RetrievedDoc> docs;
  bool taking = true;
  std::size_t lists = 0;
  const model::JsonReader::FieldCheck count_lists = [&](const std::vector<std::string>& at,
                                                        std::string_view key) {
    if (at.empty() && key == "retrieved_docs") ++lists;
    return false;
  };
  const model::TakeRule take = [&](const std::vector<std::string>& at, model::Json& element) {
    if (!taking || !(at.size() == 1 || (at.size() == 2 && at[0] == "retrieved_docs"))) {
      return false;
    }
    try {
      docs.push_back(model::retrieved_doc_from_json(element));
      return true;
    } catch (const core::Error&) {
      taking = false;
      return false;
    }
  };
  const model::Json value = model::JsonReader(text).parse(count_lists, 0, {}, take);
  // A list given twice counts as its last: read it again whole.
  if (lists > 1) return docs_of(model::parse_json(text), {});
  return docs_of(value, std::move(docs));
}

}  // namespace

void run_save_run(const cli::SaveRun& args) {
  model::RunArtifact artifact;
  artifact.question = args.question;
  artifact.answer = args.answer;
  if (args.retrieved_docs) artifact.retrieved_docs = read_retrieved_docs(*args.retrieved_docs);
  artifact.context = model::run_context(args.model, args.top_k);
  model::validate_run_artifact(artifact, model::k_out_artifact_label);
  model::write_run_artifact(artifact, args.out);
  std::fputs(fmt::format("Saved run artifact: {}\n", args.out.string()).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace korvane::runs
