/*
 * Checks how a JSON trace becomes a run artifact with a question, an answer and retrieved
 * documents. Traces are written inline, parsed, and handed to import_trace together with optional
 * pointers that override the search for a part. Two helpers turn a core::Error into its message,
 * so a failed import can be compared as plain text. The last test runs the import twice, once on a
 * full parse and once on a parse limited by trace_parts, and requires equal results.
 */
#include "runs/trace_import.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/error.hpp"
#include "core/json.hpp"

namespace korvane::runs {
namespace {

using model::Json;

// Gives the error message, or a marker when the import succeeds, so a case that wrongly imports
// fails with a readable difference. Only core::Error is caught; another exception type would
// escape and fail the test.
std::string import_error(const std::string& trace, const TracePointers& pointers = {}) {
  try {
    import_trace(Json::parse(trace), pointers);
  } catch (const core::Error& error) {
    return error.what();
  }
  return "(imported)";
}

TEST(TraceImport, StringLikeValues) {
  const struct {
    const char* json;
    std::optional<std::string> text;
  } cases[] = {
      {"null", std::nullopt},
      {"true", "true"},
      {"42", "42"},
      {"0.5", "0.5"},
      {R"("  spaced  ")", "  spaced  "},
      {R"([null, {"role": "assistant"}, [], {"text": "part"}, "later"])", "part"},
      {R"({"message": {"content": [{"type": "text", "text": "chat"}]}, "text": null})", "chat"},
      {R"({"role": "assistant"})", std::nullopt},
      {R"({"output_text": "", "answer": "x"})", "x"},
  };
  // An array yields its first element that has text: null, the role-only object and the empty
  // array are passed over, "part" is taken, and "later" is not reached. Empty output_text likewise
  // gives way to answer, while surrounding spaces are kept.
  for (const auto& c : cases) EXPECT_EQ(string_like(Json::parse(c.json)), c.text) << c.json;
}

TEST(TraceImport, CandidatesNormalisationAndScoreStrings) {
  // The question object holds only a role and the answer is blank, so both are passed over and the
  // values come from query and final_answer.
  const model::RunArtifact artifact =
      import_trace(Json::parse(R"({"query": "q", "question": {"role": "user"}, "answer": "  ",
          "final_answer": {"message": {"content": "done"}},
          "retrieval": {"docs": [
            {"content": "x", "similarity": "0.8"},
            {"id": "  ", "doc_id": " d7 ", "text": "t", "score": "high", "relevance": 2,
             "url": "https://e.example/a", "metadata": {"b": 1, "a": [2]}},
            {"id": 42, "passage": " p ", "score": "+1e-3", "source": {"uri": "nested"},
             "metadata": "not an object"}]}})"),
                   {});
  EXPECT_EQ(artifact.question, "q");
  EXPECT_EQ(artifact.answer, "done");
  ASSERT_EQ(artifact.retrieved_docs.size(), 3U);
  const auto& first = artifact.retrieved_docs[0];
  // Without an id, the document is named by its one-based position, so index 0 becomes doc_1.
  EXPECT_EQ(first.id, "doc_1");
  EXPECT_EQ(first.text, "x");
  EXPECT_EQ(first.score, 0.8);
  EXPECT_FALSE(first.source);
  EXPECT_FALSE(first.metadata);
  const auto& second = artifact.retrieved_docs[1];
  // The blank id does not count as present; doc_id is used instead and trimmed from " d7 " to
  // "d7".
  EXPECT_EQ(second.id, "d7");
  // "high" is not a number, so the score falls through to relevance.
  EXPECT_EQ(second.score, 2.0);
  EXPECT_EQ(second.source, "https://e.example/a");
  ASSERT_TRUE(second.metadata);
  // The input lists "b" before "a", so this pins iteration in name order rather than input order.
  EXPECT_EQ(second.metadata->begin()->first, "a");
  const auto& third = artifact.retrieved_docs[2];
  EXPECT_EQ(third.id, "42");
  EXPECT_EQ(third.text, "p");
  EXPECT_EQ(third.score, 0.001);
  // Metadata that is not an object is dropped without failing the import.
  EXPECT_FALSE(third.metadata);
}

// Byte order of member names: "Docs" sorts before "a", and a documents name holding
// documents is taken before any member is searched.
TEST(TraceImport, DepthFirstSearchForTheDocuments) {
  const auto first_text = [](const std::string& trace) {
    return import_trace(Json::parse(trace), {}).retrieved_docs.at(0).text;
  };
  EXPECT_EQ(first_text(R"({"question": "q", "answer": "a",
                           "results": {"hits": [{"body": "b"}]}})"),
            "b");
  EXPECT_EQ(first_text(R"({"question": "q", "answer": "a",
                           "z": {"hits": [{"chunk": "deep"}]},
                           "b": [{"x": {"passages": [{"passage": "in array"}]}}],
                           "hits": [{"text": "top"}]})"),
            "top");
  // With no documents name at the top level, members are searched in byte order: "b" wins over "z"
  // although "z" is written first.
  EXPECT_EQ(first_text(R"({"question": "q", "answer": "a",
                           "z": {"hits": [{"chunk": "z"}]},
                           "b": [{"x": {"passages": [{"passage": "b"}]}}]})"),
            "b");
  // The fixed locations come first, even when the array holds no document.
  EXPECT_EQ(import_error(R"({"question": "q", "answer": "a", "docs": [],
                             "r": {"hits": [{"text": "t"}]}})"),
            "retrieved docs array is empty");
}

TEST(TraceImport, Errors) {
  // The braces are left out so that a case can append members, such as hits or docs, before
  // closing the object.
  const std::string qa = R"("question": "q", "answer": "a")";
  const struct {
    std::string trace;
    TracePointers pointers;
    std::string message;
  } cases[] = {
      {R"({"answer": "a"})",
       {},
       "could not infer 'question' from input JSON; pass --question-pointer"},
      {R"({"question": "q", "answer": {"role": "assistant"}})",
       {},
       "could not infer 'answer' from input JSON; pass --answer-pointer"},
      {"{" + qa + R"(, "hits": [1, 2]})",
       {},
       "could not infer retrieved docs array; pass --docs-pointer (e.g. /retrieval/docs)"},
      {"{" + qa + "}",
       {std::nullopt, "/missing", std::nullopt},
       "answer pointer not found: /missing"},
      {"{" + qa + "}",
       {"no-slash", std::nullopt, std::nullopt},
       "question pointer not found: no-slash"},
      {R"({"question": null, "answer": "a"})",
       {"/question", std::nullopt, std::nullopt},
       "question pointer /question did not resolve to a string-like value"},
      {"{" + qa + "}",
       {std::nullopt, std::nullopt, "/answer"},
       "docs pointer /answer is not an array"},
      {"{" + qa + "}", {std::nullopt, std::nullopt, "/docs"}, "docs pointer not found: /docs"},
      {"{" + qa + R"(, "docs": [{"text": "t"}, "loose"]})",
       {},
       "retrieved_docs[1] must be an object with id/text fields"},
      {"{" + qa + R"(, "docs": [{"id": "d", "content": "  ", "body": null}]})",
       {},
       "retrieved_docs[0] is missing text field (tried text/content/chunk/body/passage)"},
  };
  // Messages are compared whole. An array of bare numbers under hits is not recognised as
  // documents, whereas docs is accepted by its location and then fails at the zero-based index of
  // the bad element.
  for (const auto& c : cases) EXPECT_EQ(import_error(c.trace, c.pointers), c.message) << c.trace;
}

// RFC 6901: "~1" is "/", "~0" is "~", numeric parts index arrays. A pointer's text is kept
// untrimmed, even when blank (validation rejects it later).
TEST(TraceImport, PointersFollowRfc6901) {
  // The first pointer goes through member "a/b", then "m~n", then index 1, reaching " asked ". The
  // empty answer is accepted here because a pointer chose it; an inferred one would be passed
  // over.
  const model::RunArtifact artifact =
      import_trace(Json::parse(R"({"a/b": {"m~n": ["x", " asked "]}, "out": [{"v": ""}],
                      "r": {"list": [{"body": "b", "doc_id": "d"}]}})"),
                   {"/a~1b/m~0n/1", "/out/0/v", "/r/list"});
  EXPECT_EQ(artifact.question, " asked ");
  EXPECT_EQ(artifact.answer, "");
  EXPECT_EQ(artifact.retrieved_docs.at(0).id, "d");
}

// The artifact written, or the message.
std::string imported(const Json& trace, const TracePointers& pointers) {
  // Returning the message instead of throwing lets the two parses be compared on failures as well,
  // down to the wording.
  try {
    return core::to_json_compact(model::to_json(import_trace(trace, pointers)));
  } catch (const core::Error& error) {
    return error.what();
  }
}

// Reading only the parts of a trace that the import can use gives the import of the whole
// trace, whichever pointers are given and wherever the documents are.
TEST(TraceImport, PartsOfTheTraceImportAsTheWholeTrace) {
  // These stress what a partial read could get wrong: repeated member names, nested arrays, names
  // that need pointer escapes, docs that is not an array, and an array as the root.
  const std::string traces[] = {
      R"({"events": [{"t": 1}, {"docs": [{"text": "in event"}]}], "question": "q",
          "answer": {"text": "a"}, "z": {"hits": [{"content": "late"}]}})",
      R"({"request": {"question": "first"}, "request": {"query": "second"}, "answer": "a",
          "x": {"docs": [{"text": "d"}]}, "x": 5, "y": {"chunks": [{"body": "b"}]}})",
      R"({"q": [0, {"t": "x"}, "third"], "answer": "a", "list": [[{"text": "nested"}], 7],
          "a/b": {"~x": "tilde"}, "input": [{"question": "no"}], "docs": {"a": 1}})",
      R"([{"question": "q", "answer": "a", "docs": [{"text": "t"}]}])",
  };
  // Every set is tried on every trace, so many pairs fail on purpose. The empty pointer means the
  // whole document, while "01", "-" and a missing slash are forms that select no existing element.
  const TracePointers pointers[] = {
      {},
      {"/q/2", "/a~1b/~0x", "/list/0"},
      {"/q/1", "/answer", "/events"},
      {"/events/1/docs/0/text", "/request/query", "/z/hits"},
      {"", "/0/answer", "/0/docs"},
      {"/q/01", "/q/-", "no-slash"},
  };
  for (const std::string& trace : traces) {
    for (const TracePointers& p : pointers) {
      // The question pointer alone identifies the set in a failure report, because it differs in
      // each one; a new set should keep that true.
      SCOPED_TRACE(p.question.value_or("(none)"));
      // The same pointers must go to trace_parts and to both imports, since they decide which
      // parts of the trace the limited parse has to keep.
      EXPECT_EQ(imported(model::parse_json(trace, trace_parts(p)), p),
                imported(Json::parse(trace), p))
          << trace;
    }
  }
}

}  // namespace
}  // namespace korvane::runs
