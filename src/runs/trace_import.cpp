/*
 * Finds a question, an answer and retrieved documents in JSON whose layout is not known
 * beforehand. Each part comes from the user's pointer when there is one, otherwise from a list of
 * usual places; documents are finally searched for in the whole trace. The work has two phases
 * that share these lists: trace_parts tells the parser what to keep, then import_trace looks the
 * parts up in the parsed value. A place that only the second phase knew could already be gone from
 * the trace.
 */
#include "runs/trace_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "core/error.hpp"
#include "core/text.hpp"

namespace korvane::runs {
namespace {

using model::Json;

// Tried in this order, so "text" wins over "content" when both yield a text.
constexpr std::array<std::string_view, 5> k_text_members = {"text", "content", "answer",
                                                            "output_text", "message"};
// The order is the priority. find_text and trace_parts both read this list, so a place added here
// is kept by the parser as well as looked up.
constexpr std::array<std::string_view, 5> k_question_candidates = {
    "/question", "/query", "/input/question", "/request/question", "/request/query"};
constexpr std::array<std::string_view, 7> k_answer_candidates = {
    "/answer",        "/final_answer", "/response/answer", "/response/output_text",
    "/output/answer", "/output_text",  "/completion"};
constexpr std::array<std::string_view, 9> k_docs_candidates = {
    "/retrieved_docs", "/retrieval/retrieved_docs",
    "/retrieval/docs", "/context/retrieved_docs",
    "/context/docs",   "/docs",
    "/documents",      "/chunks",
    "/passages"};
// Member names that hold retrieved documents, for the search of the whole trace.
constexpr std::array<std::string_view, 7> k_docs_members = {
    "docs", "hits", "chunks", "passages", "documents", "context_docs", "retrieved_docs"};

constexpr std::array<std::string_view, 5> k_id_aliases = {"id", "doc_id", "document_id", "chunk_id",
                                                          "source_id"};
// Used both to recognise an array of documents and to read one. The error message in to_doc spells
// these names out and has to change with them.
constexpr std::array<std::string_view, 5> k_text_aliases = {"text", "content", "chunk", "body",
                                                            "passage"};
constexpr std::array<std::string_view, 3> k_score_members = {"score", "similarity", "relevance"};
constexpr std::array<std::string_view, 4> k_source_aliases = {"source", "url", "uri", "path"};

const Json* member(const Json& object, std::string_view name) {
  const auto found = object.find(std::string(name));
  return found == object.end() ? nullptr : &*found;
}

bool is_blank(const std::optional<std::string>& text) { return !text || core::trim(*text).empty(); }

// The question or the answer: at the user's pointer, else at the first candidate that holds
// a non-blank text.
template <std::size_t N>
std::string find_text(const Json& trace, const std::optional<std::string>& pointer,
                      const std::array<std::string_view, N>& candidates, std::string_view name) {
  // A given pointer is binding: when it fails there is no fallback to the candidates. Its text may
  // be blank, which is not accepted from a candidate.
  if (pointer) {
    const Json* value = model::find_pointer(trace, *pointer);
    if (value == nullptr)
      throw core::Error(fmt::format("{} pointer not found: {}", name, *pointer));
    auto text = string_like(*value);
    if (!text) {
      throw core::Error(
          fmt::format("{} pointer {} did not resolve to a string-like value", name, *pointer));
    }
    return std::move(*text);
  }
  for (const std::string_view candidate : candidates) {
    const Json* value = model::find_pointer(trace, std::string(candidate));
    if (value == nullptr) continue;
    auto text = string_like(*value);
    // With "/question" holding only blanks, the loop goes on to "/query".
    if (!is_blank(text)) return std::move(*text);
  }
  throw core::Error(
      fmt::format("could not infer '{}' from input JSON; pass --{}-pointer", name, name));
}

// One object with a text member is enough, whatever that member holds; to_doc later checks each
// element. An empty array does not qualify.
bool looks_like_docs(const Json& value) {
  if (!value.is_array()) return false;
  return std::any_of(value.begin(), value.end(), [](const Json& element) {
    return element.is_object() &&
           std::any_of(k_text_aliases.begin(), k_text_aliases.end(),
                       [&](std::string_view name) { return element.contains(std::string(name)); });
  });
}

// Depth first, an object's members in byte order of their names: first a member with a
// documents name holding documents, then each member's value in turn.
const Json* search_docs(const Json& value) {
  if (value.is_object()) {
    std::vector<std::pair<std::string_view, const Json*>> members;
    for (const auto& item : value.items()) members.emplace_back(item.key(), &item.value());
    // Sorting makes the choice independent of the order in which the object keeps its members.
    std::sort(members.begin(), members.end());
    // The whole level is checked before going deeper: in {"a": {"docs": [...]}, "hits": [...]} a
    // fitting "hits" wins, although "a" sorts first.
    for (const auto& [name, child] : members) {
      const bool docs_name =
          std::find(k_docs_members.begin(), k_docs_members.end(), name) != k_docs_members.end();
      if (docs_name && looks_like_docs(*child)) return child;
    }
    for (const auto& [name, child] : members) {
      if (const Json* found = search_docs(*child)) return found;
    }
  } else if (value.is_array()) {
    for (const Json& element : value) {
      if (const Json* found = search_docs(element)) return found;
    }
  }
  return nullptr;
}

const Json& find_docs(const Json& trace, const std::optional<std::string>& pointer) {
  const Json* docs = nullptr;
  if (pointer) {
    docs = model::find_pointer(trace, *pointer);
    if (docs == nullptr) throw core::Error("docs pointer not found: " + *pointer);
    if (!docs->is_array())
      throw core::Error(fmt::format("docs pointer {} is not an array", *pointer));
  } else {
    for (const std::string_view candidate : k_docs_candidates) {
      const Json* value = model::find_pointer(trace, std::string(candidate));
      // Any array will do here, even an empty one, which then ends in the error below instead of
      // starting the search.
      if (value != nullptr && value->is_array()) {
        docs = value;
        break;
      }
    }
    if (docs == nullptr) docs = search_docs(trace);
    if (docs == nullptr) {
      throw core::Error(
          "could not infer retrieved docs array; pass --docs-pointer (e.g. /retrieval/docs)");
    }
  }
  if (docs->empty()) throw core::Error("retrieved docs array is empty");
  return *docs;
}

// The first alias whose member has a non-blank text, trimmed.
template <std::size_t N>
std::optional<std::string> by_aliases(const Json& object,
                                      const std::array<std::string_view, N>& aliases) {
  for (const std::string_view alias : aliases) {
    const Json* value = member(object, alias);
    if (value == nullptr) continue;
    const auto text = string_like(*value);
    // Numbers count as text too, so an id of 7 becomes "7".
    if (!is_blank(text)) return std::string(core::trim(*text));
  }
  return std::nullopt;
}

// A whole string read as a 64-bit float, in the forms "0.8", "+1", ".5", "1e-3", "inf", "NaN".
std::optional<double> parse_score(const std::string& text) {
  std::string_view digits = text;
  // std::from_chars takes no leading plus, so one is dropped. The test of the next character keeps
  // "+-1" and "++1" from passing as numbers.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '+' && digits[1] != '-') {
    digits.remove_prefix(1);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must fill the string: "0.8x" and " 0.8" give nothing. "1e999" passes, since
  // from_chars sets `end` behind an out-of-range number too, and strtod then makes it infinity.
  if (end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  // Beyond the range of a double the text still names a number: infinity or zero.
  if (error == std::errc::result_out_of_range)
    return std::strtod(std::string(digits).c_str(), nullptr);
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::optional<double> score_of(const Json& object) {
  for (const std::string_view name : k_score_members) {
    const Json* value = member(object, name);
    if (value == nullptr) continue;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
      // A string that is no number does not end the search: "score": "high" with "similarity": 0.7
      // gives 0.7.
      if (const auto score = parse_score(value->get<std::string>())) return score;
    }
  }
  return std::nullopt;
}

model::RetrievedDoc to_doc(const Json& element, std::size_t index) {
  if (!element.is_object()) {
    throw core::Error(
        fmt::format("retrieved_docs[{}] must be an object with id/text fields", index));
  }
  model::RetrievedDoc doc;
  // Made-up ids count from one, while the error messages count from zero: element 0 without an id
  // becomes "doc_1".
  doc.id = by_aliases(element, k_id_aliases).value_or(fmt::format("doc_{}", index + 1));
  auto text = by_aliases(element, k_text_aliases);
  if (!text) {
    throw core::Error(fmt::format(
        "retrieved_docs[{}] is missing text field (tried text/content/chunk/body/passage)", index));
  }
  doc.text = std::move(*text);
  doc.score = score_of(element);
  doc.source = by_aliases(element, k_source_aliases);
  // Metadata that is not an object is ignored; an empty object still gives the document metadata,
  // with no entries.
  if (const Json* metadata = member(element, "metadata"); metadata && metadata->is_object()) {
    doc.metadata.emplace();
    for (const auto& entry : metadata->items()) (*doc.metadata)[entry.key()] = entry.value();
  }
  return doc;
}

}  // namespace

// Calls itself for arrays and objects: {"message": {"content": [{"text": "Yes"}]}} gives "Yes". An
// empty string counts as a text, so it stops the search; rejecting blank texts is up to the
// caller.
std::optional<std::string> string_like(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return std::nullopt;
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return value.dump();
    case Json::value_t::array:
      for (const Json& element : value) {
        if (auto text = string_like(element)) return text;
      }
      return std::nullopt;
    case Json::value_t::object:
      for (const std::string_view name : k_text_members) {
        if (const Json* inner = member(value, name)) {
          if (auto text = string_like(*inner)) return text;
        }
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Turns the pointers or candidates into lists of tokens and returns a rule that owns them, so it
// can outlive `pointers`. For "/retrieval/docs", the path {"retrieval"} is on the way and
// {"retrieval", "docs"} is kept whole.
model::KeepRule trace_parts(const TracePointers& pointers) {
  std::vector<std::vector<std::string>> wanted;
  const auto want = [&](const std::optional<std::string>& pointer, const auto& candidates) {
    const auto add = [&](const std::string& one) {
      if (auto tokens = model::pointer_tokens(one)) wanted.push_back(std::move(*tokens));
    };
    if (pointer) {
      add(*pointer);
    } else {
      for (const std::string_view candidate : candidates) add(std::string(candidate));
    }
  };
  want(pointers.question, k_question_candidates);
  want(pointers.answer, k_answer_candidates);
  want(pointers.docs, k_docs_candidates);
  // A docs pointer rules out the search, so documents names elsewhere in the trace then need no
  // special treatment.
  const bool searched = !pointers.docs;
  return [wanted = std::move(wanted), searched](const std::vector<std::string>& path) {
    bool on_the_way = false;
    for (const auto& tokens : wanted) {
      // Skips targets that the path does not lead to. The length test comes first because
      // std::equal reads as many tokens as the path has.
      if (path.size() > tokens.size() || !std::equal(path.begin(), path.end(), tokens.begin())) {
        continue;
      }
      if (path.size() == tokens.size()) return model::Keep::Whole;
      // No return yet: a later target may end exactly at this path, and that calls for the whole
      // value.
      on_the_way = true;
    }
    // Holds at any depth, as search_docs may find its array anywhere: {"step", "hits"} is kept
    // whole.
    if (searched && !path.empty() &&
        std::find(k_docs_members.begin(), k_docs_members.end(), path.back()) !=
            k_docs_members.end()) {
      return model::Keep::Whole;
    }
    return on_the_way ? model::Keep::InPlace : model::Keep::IfUsed;
  };
}

model::RunArtifact import_trace(const Json& trace, const TracePointers& pointers) {
  model::RunArtifact artifact;
  artifact.question = find_text(trace, pointers.question, k_question_candidates, "question");
  artifact.answer = find_text(trace, pointers.answer, k_answer_candidates, "answer");
  // Refers into `trace` and has at least one element, since find_docs throws on an empty array.
  const Json& docs = find_docs(trace, pointers.docs);
  artifact.retrieved_docs.reserve(docs.size());
  for (std::size_t i = 0; i < docs.size(); ++i)
    artifact.retrieved_docs.push_back(to_doc(docs[i], i));
  return artifact;
}

}  // namespace korvane::runs
