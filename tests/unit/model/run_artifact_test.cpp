/*
 * Checks the run artifact format in three stages: reading JSON text into a RunArtifact, writing it
 * back as pretty JSON, and validating the finished record. Reading fails on wrong structure and
 * types with a line and column, while validation judges the values of an artifact already built.
 * The two error helpers turn each outcome into a string, so failures and successes are compared
 * the same way.
 */
#include "model/run_artifact.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/error.hpp"

namespace korvane::model {
namespace {

// The error text is returned in full, position included, so wording changes in the reader break
// these tests. The fallback cannot be mistaken for a reader message.
std::string parse_error(const std::string& text) {
  try {
    parse_run_artifact(text);
  } catch (const core::Error& error) {
    return error.what();
  }
  return "(parsed)";
}

// The second argument is a label that validation puts into its message, which then starts with
// "invalid run artifact --out artifact: ".
std::string validation_error(const RunArtifact& artifact) {
  try {
    validate_run_artifact(artifact, "--out artifact");
  } catch (const core::Error& error) {
    return error.what();
  }
  return "(valid)";
}

// The input gives answer before question, but the output has its own fixed order. Absent lists are
// written as [], absent metrics and context as null, and the unknown member is not carried over.
TEST(RunArtifact, AbsentMembersTakeTheirDefaultsAndEveryMemberIsWritten) {
  const RunArtifact artifact =
      parse_run_artifact(R"({"answer": "a", "ignored": [1, {"x": 2}], "question": "q"})");
  EXPECT_EQ(artifact.question, "q");
  EXPECT_EQ(artifact.answer, "a");
  EXPECT_TRUE(artifact.retrieved_docs.empty());
  EXPECT_TRUE(artifact.claims.empty());
  EXPECT_FALSE(artifact.metrics);
  EXPECT_FALSE(artifact.context);
  EXPECT_EQ(core::to_json_pretty(to_json(artifact)),
            "{\n"
            "  \"question\": \"q\",\n"
            "  \"answer\": \"a\",\n"
            "  \"retrieved_docs\": [],\n"
            "  \"claims\": [],\n"
            "  \"metrics\": null,\n"
            "  \"context\": null\n"
            "}");
}

// Metadata keys come out in byte order (nested values as read), non-finite scores as null,
// top_k as an integer, claims and metrics as given.
TEST(RunArtifact, RoundTripSortsMetadataKeys) {
  RunArtifact artifact = parse_run_artifact(R"({
    "question": "q", "answer": "a",
    "retrieved_docs": [
      {"id": "d1", "text": "t", "score": 1, "source": null,
       "metadata": {"b": 1, "a": "x", "B": {"z": 1, "y": [true, null, 2.5]}}},
      {"id": "d2", "text": "u"}],
    "claims": [{"text": "c", "supported": false, "evidence_doc_ids": ["d1"]}, {"text": "e"}],
    "metrics": {"total_delta": -0.25},
    "context": {"top_k": 5}
  })");
  // JSON has no literal for infinity, so the score is set after parsing.
  artifact.retrieved_docs[1].score = std::numeric_limits<double>::infinity();
  // Sorting reaches only the top level of metadata: B (0x42) moves ahead of a and b, yet z still
  // precedes y inside it. The score read as 1 comes back as 1.0, and members absent from a
  // document, claim or context are written out with null or an empty list.
  EXPECT_EQ(core::to_json_pretty(to_json(artifact)), R"({
  "question": "q",
  "answer": "a",
  "retrieved_docs": [
    {
      "id": "d1",
      "text": "t",
      "score": 1.0,
      "source": null,
      "metadata": {
        "B": {
          "z": 1,
          "y": [
            true,
            null,
            2.5
          ]
        },
        "a": "x",
        "b": 1
      }
    },
    {
      "id": "d2",
      "text": "u",
      "score": null,
      "source": null,
      "metadata": null
    }
  ],
  "claims": [
    {
      "text": "c",
      "supported": false,
      "evidence_doc_ids": [
        "d1"
      ]
    },
    {
      "text": "e",
      "supported": null,
      "evidence_doc_ids": []
    }
  ],
  "metrics": {
    "total_delta": -0.25
  },
  "context": {
    "model": null,
    "top_k": 5
  }
})");
}

// Columns count from 1 and point at the last character of the offending token. In the top_k case,
// -1 occupies columns 55 and 56, so 56 is reported. A missing field is noticed only at the closing
// brace of its object, column 17 in the first case. Input that stops early is reported one past
// its last character, and the nesting error falls on the 129th bracket, the first beyond the limit
// of 128.
TEST(RunArtifact, ReaderMessagesNameTheLineAndColumn) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"question": "q"})", "missing field `answer` at line 1 column 17"},
      // A document's own missing field is found where that document ends.
      {"{\"answer\": \"a\",\n \"retrieved_docs\": [{\"id\": \"d\"}]}",
       "missing field `text` at line 2 column 31"},
      {R"({"question": "q", "answer": "a", "retrieved_docs": [{"id": "d", "text": "t", "id": "e"}]})",
       "duplicate field `id` at line 1 column 81"},
      {R"({"question": "q", "question": "r", "answer": "a"})",
       "duplicate field `question` at line 1 column 28"},
      {R"({"question": "q", "answer": "a", "retrieved_docs": [{"id": "d", "text": "t", "score": "0.8"}]})",
       "invalid type: string \"0.8\", expected a number at line 1 column 91"},
      {R"({"question": "q", "answer": "a", "retrieved_docs": [{"id": 7, "text": "t"}]})",
       "invalid type: integer `7`, expected a string at line 1 column 60"},
      {R"({"question": "q", "answer": "a", "retrieved_docs": null})",
       "invalid type: null, expected a sequence at line 1 column 55"},
      {R"({"question": "q", "answer": "a", "context": {"top_k": -1}})",
       "invalid value: integer `-1`, expected an unsigned integer at line 1 column 56"},
      {R"({"question": "q", "answer": "a", "context": {"top_k": 2.5}})",
       "invalid type: floating point `2.5`, expected an unsigned integer at line 1 column 57"},
      {R"(["question"])",
       "invalid type: sequence, expected a run artifact object at line 1 column 12"},
      {"{\"question\": \"q\",\n  \"answer\": \"a\"",
       "syntax error while parsing object - unexpected end of input; expected '}' at line 2 column "
       "16"},
      {"{\"question\": \"q\" \"answer\": \"a\"}",
       "syntax error while parsing object - unexpected string literal; expected '}' at line 1 "
       "column 25"},
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 1 column 1"},
      {std::string(200, '[') + std::string(200, ']'),
       "JSON nested deeper than 128 levels at line 1 column 129"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

// Only the fields of the records are checked for duplicates: members the format ignores and
// the keys inside metadata may repeat (the last one wins).
TEST(RunArtifact, DuplicateMembersOutsideTheRecordsAreAccepted) {
  const RunArtifact artifact = parse_run_artifact(
      R"({"question": "q", "x": 1, "x": 2, "answer": "a",
          "retrieved_docs": [{"id": "d", "text": "t", "metadata": {"k": 1, "k": "last"}}]})");
  EXPECT_EQ(artifact.retrieved_docs[0].metadata->at("k"), "last");
}

// Each input but the last breaks a rule, and several break more than one, so the message shows
// which check comes first: question, then answer, then the ids in list order.
TEST(RunArtifact, ValidationRulesInOrder) {
  const auto make = [](std::string question, std::string answer, std::vector<std::string> ids) {
    RunArtifact artifact;
    artifact.question = std::move(question);
    artifact.answer = std::move(answer);
    // Aggregate initialisation fills the fields by position, id and text first, so reordering them
    // in the struct would change what this builds.
    for (auto& id : ids) artifact.retrieved_docs.push_back({std::move(id), "t", {}, {}, {}});
    return artifact;
  };
  const std::string prefix = "invalid run artifact --out artifact: ";
  // All three parts are blank here, and only the question is reported. The ideographic space
  // U+3000 and the no-break space used below count as blank too.
  EXPECT_EQ(validation_error(make("  ", "\u3000", {"  "})),
            prefix + "'question' must not be empty");
  EXPECT_EQ(validation_error(make("q", "\t\n", {"  "})), prefix + "'answer' must not be empty");
  // The blank id at index 1 is met before the repeated a at index 2. In the next check the repeat
  // at index 2 precedes the blank at index 3, so the duplicate is reported instead.
  EXPECT_EQ(validation_error(make("q", "a", {"a", "\u00a0", "a"})),
            prefix + "retrieved_docs contains empty 'id'");
  EXPECT_EQ(validation_error(make("q", "a", {"a", "b", "a", " "})),
            prefix + "duplicate retrieved_docs id 'a'");
  // Ids are compared exactly, so a trailing blank makes another id.
  EXPECT_EQ(validation_error(make("q", "a", {"a", "a "})), "(valid)");
}

}  // namespace
}  // namespace korvane::model
