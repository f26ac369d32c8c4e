// save-run, mcp-import and diff through the binary: the artifacts they write, their messages
// on bad input, and the drift report of a real change.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "support/golden.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Golden outputs and hand-made artifacts come from this folder, while examples() points at the
// runs bundled with the project. Both are handed to a process started in a temporary folder, so
// the paths have to resolve from there too.
fs::path fixture() { return fixtures_dir() / "run_drift"; }
fs::path examples() { return source_dir() / "examples" / "runs"; }

// The base list is taken by value and extended as a copy, so k_save or a test's own argument list
// can serve several runs unchanged.
std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Every entry of `dir`, recursively, relative to it: nothing else may be left behind.
std::vector<std::string> entries(const fs::path& dir) {
  // Folders are listed as well as files: a run that makes artifacts/runs/x.json adds three names,
  // artifacts, artifacts/runs and the file itself.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(entry.path(), dir).string());
  }
  // Directory iteration has no defined order; sorting makes the result comparable with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// A minimal accepted command: no documents, model or top-k. The output path is relative, so the
// artifact lands in the folder the run is started in and cases with their own TempDir cannot see
// each other's files.
const std::vector<std::string> k_save = {"save-run", "--out",    "out.json", "--question",
                                         "q",        "--answer", "a"};

TEST(SaveRun, WritesTheArtifactWithEveryMemberIntoNewFolders) {
  TempDir dir;
  // The input covers what the writer has to normalise: metadata keys out of order, an unknown
  // member, and optional members present in one document but absent from the other. Document b
  // stands before a to show that file order is kept instead of sorting by id.
  dir.write("docs.json", R"({"retrieved_docs": [
      {"id": "b", "text": "two", "score": 0.8, "metadata": {"z": [1, 2], "a": "x"}, "extra": 1},
      {"id": "a", "text": "one", "source": "docs/a.md"}]})");
  const RunResult run =
      run_korvane({"save-run", "--out", "artifacts/runs/x.json", "--question", " Why? ", "--answer",
                   "Because.", "--retrieved-docs", "docs.json", "--top-k", "5"},
                  dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Saved run artifact: artifacts/runs/x.json\n");
  // Members that were not given appear as null instead of being dropped, metadata keys come out
  // sorted, "extra" is gone, and the question keeps its surrounding spaces. The expected text ends
  // at the closing brace because the artifact has no final newline.
  EXPECT_EQ(read_text(dir.path() / "artifacts/runs/x.json"), R"({
  "question": " Why? ",
  "answer": "Because.",
  "retrieved_docs": [
    {
      "id": "b",
      "text": "two",
      "score": 0.8,
      "source": null,
      "metadata": {
        "a": "x",
        "z": [
          1,
          2
        ]
      }
    },
    {
      "id": "a",
      "text": "one",
      "score": null,
      "source": "docs/a.md",
      "metadata": null
    }
  ],
  "claims": [],
  "metrics": null,
  "context": {
    "model": null,
    "top_k": 5
  }
})");
  // Comparing the whole listing shows two things at once: the missing parent folders were created,
  // and nothing temporary stayed beside the artifact.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"artifacts", "artifacts/runs",
                                                           "artifacts/runs/x.json", "docs.json"}));
}

TEST(SaveRun, RetrievedDocsArrayOrObjectAndTheContextRule) {
  // The context is null when neither --model nor --top-k is given. Either one is enough for an
  // object, in which the other is null. A top-k of 0 counts as given, so it is written as 0 and
  // not as null.
  const struct {
    std::string docs;  // empty: no --retrieved-docs
    std::vector<std::string> options;
    std::string docs_json;
    std::string context_json;
  } cases[] = {
      {"[]", {}, "[]", "null"},
      {R"({"retrieved_docs": [], "question": "ignored"})",
       {"--model", "m"},
       "[]",
       "{\n    \"model\": \"m\",\n    \"top_k\": null\n  }"},
      {"",
       {"--model", "m", "--top-k", "0"},
       "[]",
       "{\n    \"model\": \"m\",\n    \"top_k\": 0\n  }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.docs);
    TempDir dir;
    std::vector<std::string> args = plus(k_save, c.options);
    if (!c.docs.empty()) {
      dir.write("docs.json", c.docs);
      args = plus(args, {"--retrieved-docs", "docs.json"});
    }
    const RunResult run = run_korvane(args, dir.path());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    // The question stays "q" even where the documents file brings a question of its own: that
    // member must not override the option.
    EXPECT_EQ(
        read_text(dir.path() / "out.json"),
        "{\n  \"question\": \"q\",\n  \"answer\": \"a\",\n  \"retrieved_docs\": " + c.docs_json +
            ",\n  \"claims\": [],\n  \"metrics\": null,\n  \"context\": " + c.context_json + "\n}");
  }
}

// Documents longer than a write buffer are written whole; of a list given twice, the last
// counts, even an empty one.
TEST(SaveRun, LongDocumentsAndListsGivenTwice) {
  // 70,000 characters are more than 64 KiB (65,536 bytes), so a writer that stopped after one
  // buffer of that size would produce a shorter file and fail the comparison.
  const std::string long_text(70000, 'x');
  // The two lists of the first case hold different ids, so merging them would show documents a and
  // b together; b alone is expected. In the second case the empty list must replace document a.
  const struct {
    std::string docs;
    std::string docs_json;
  } cases[] = {
      {R"({"retrieved_docs": [{"id": "a", "text": "t"}], "retrieved_docs": [{"id": "b", "text": ")" +
           long_text + R"("}]})",
       "[\n    {\n      \"id\": \"b\",\n      \"text\": \"" + long_text +
           "\",\n      \"score\": null,\n      \"source\": null,\n      \"metadata\": null\n    "
           "}\n  ]"},
      {R"({"retrieved_docs": [{"id": "a", "text": "t"}], "retrieved_docs": []})", "[]"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("docs.json", c.docs);
    const RunResult run = run_korvane(plus(k_save, {"--retrieved-docs", "docs.json"}), dir.path());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        read_text(dir.path() / "out.json"),
        "{\n  \"question\": \"q\",\n  \"answer\": \"a\",\n  \"retrieved_docs\": " + c.docs_json +
            ",\n  \"claims\": [],\n  \"metrics\": null,\n  \"context\": null\n}");
  }
}

// One error line with status 1, and no artifact: neither a new one nor a change to the old.
TEST(SaveRun, BadInputLeavesNoArtifact) {
  // Messages with this prefix come from checking the assembled artifact; those without it arise
  // while the documents JSON is read. The prefix names the option, not the path passed to it,
  // which is runs/out.json here.
  const std::string label = "invalid run artifact --out artifact: ";
  // With question and answer both blank, the question is the one reported. In the truncated
  // document the second line has nine characters, the spaces included, so the end of input is
  // reported at column 10, one past the last. Wrong types and missing fields are reported without
  // a position here, unlike in diff.
  const struct {
    std::vector<std::string> args;
    std::string docs;
    std::string message;
  } cases[] = {
      {{"--question", "  ", "--answer", "  "}, "", label + "'question' must not be empty"},
      {{"--question", "q", "--answer", " \t"}, "", label + "'answer' must not be empty"},
      {{"--question", "q", "--answer", "a"},
       R"({"docs": []})",
       "retrieved docs JSON must be an array or contain a 'retrieved_docs' array field"},
      {{"--question", "q", "--answer", "a"},
       R"("text")",
       "retrieved docs JSON must be an array or contain a 'retrieved_docs' array field"},
      {{"--question", "q", "--answer", "a"},
       R"({"retrieved_docs": null})",
       "invalid type: null, expected a sequence"},
      {{"--question", "q", "--answer", "a"}, R"([{"id": "a"}])", "missing field `text`"},
      {{"--question", "q", "--answer", "a"},
       R"([{"id": "a", "text": "t", "score": "0.9"}])",
       "invalid type: string \"0.9\", expected a number"},
      // A wrong document after good ones, in either form of the file.
      {{"--question", "q", "--answer", "a"},
       R"([{"id": "a", "text": "t"}, {"id": "b", "text": "u"}, {"id": "c"}])",
       "missing field `text`"},
      {{"--question", "q", "--answer", "a"},
       R"({"retrieved_docs": [{"id": "a", "text": "t"}, 5]})",
       "invalid type: integer `5`, expected a retrieved doc object"},
      {{"--question", "q", "--answer", "a"},
       R"([{"id": ["a"], "text": "t"}])",
       "invalid type: sequence, expected a string"},
      {{"--question", "q", "--answer", "a"},
       "[{\"id\": \"a\",\n \"text\": ",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 2 column 10"},
      {{"--question", "q", "--answer", "a"},
       R"([{"id": "a", "text": "t"}, {"id": "a", "text": "u"}])",
       label + "duplicate retrieved_docs id 'a'"},
      {{"--question", "q", "--answer", "a"},
       R"([{"id": " ", "text": "t"}])",
       label + "retrieved_docs contains empty 'id'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    // An older artifact already sits at the output path, so a run that truncated or replaced it
    // before finishing its checks would be caught by the comparison with "old" below.
    dir.write("runs/out.json", "old");
    std::vector<std::string> args = plus({"save-run", "--out", "runs/out.json"}, c.args);
    if (!c.docs.empty()) {
      dir.write("docs.json", c.docs);
      args = plus(args, {"--retrieved-docs", "docs.json"});
    }
    const RunResult run = run_korvane(args, dir.path());
    EXPECT_EQ(run.err, "Error: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_text(dir.path() / "runs/out.json"), "old");
    EXPECT_EQ(entries(dir.path() / "runs"), (std::vector<std::string>{"out.json"}));
  }
}

// Failures to read or write name only what the system says; a failed write leaves no
// temporary file behind.
TEST(SaveRun, FileSystemFailures) {
  TempDir dir;
  const RunResult missing =
      run_korvane(plus(k_save, {"--retrieved-docs", "none.json"}), dir.path());
  EXPECT_EQ(missing.err, "Error: No such file or directory\n");
  EXPECT_EQ(missing.status, 1);

  // The output path is itself an existing folder, which a file cannot replace. The listing
  // afterwards expects that folder and nothing next to it.
  fs::create_directories(dir.path() / "taken" / "x.json");
  const RunResult onto_dir = run_korvane(
      {"save-run", "--out", "taken/x.json", "--question", "q", "--answer", "a"}, dir.path());
  EXPECT_EQ(onto_dir.err, "Error: Is a directory\n");
  EXPECT_EQ(onto_dir.status, 1);
  EXPECT_EQ(entries(dir.path() / "taken"), (std::vector<std::string>{"x.json"}));

  // Here the parent named in the output path is a regular file, so no artifact can be created
  // beneath it, and the system's reason is passed on unchanged.
  dir.write("plain", "");
  const RunResult under_file = run_korvane(
      {"save-run", "--out", "plain/x.json", "--question", "q", "--answer", "a"}, dir.path());
  EXPECT_EQ(under_file.err, "Error: Not a directory\n");
}

TEST(McpImport, ImportsTheBundledAgentTrace) {
  TempDir dir;
  // The trace is read from the bundled examples, but the relative output path resolves inside the
  // temporary folder, which keeps the source tree unchanged.
  const RunResult run =
      run_korvane({"mcp-import", "--in", (examples() / "agent_trace.json").string(), "--out",
                   "runs/trace.json", "--model", "gpt-4o-mini"},
                  dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Saved run artifact from MCP JSON: runs/trace.json\n");
  expect_matches_golden(read_text(dir.path() / "runs/trace.json"),
                        fixture() / "expected_trace_artifact.json");
}

TEST(McpImport, PointersAndErrors) {
  // One trace serves all cases. Without pointers, the import has to find the answer under
  // response.output_text and the documents under retrieval.docs, where the text is called
  // "content" and the score is a string, "similarity". The other members are targets for explicit
  // pointers.
  const std::string trace = R"({"query": "q", "response": {"output_text": "a"},
      "retrieval": {"docs": [{"content": "x", "similarity": "0.8"}]},
      "out": {"a/b": [{"message": {"content": "chat answer"}}]},
      "twins": [{"id": "a", "text": "t"}, {"doc_id": "a", "body": "u"}],
      "blank": "  "})";
  // In a JSON pointer ~1 stands for a slash, so /out/a~1b reaches the member "a/b", a list of chat
  // messages that still yields an answer. The twins give their identifier as "id" and as "doc_id";
  // the duplicate error shows that both spellings count as the same field. Pointed-at values pass
  // the same artifact checks as save-run's options.
  const struct {
    std::vector<std::string> options;
    std::string message;  // empty: imports
  } cases[] = {
      {{}, ""},
      {{"--answer-pointer", "/out/a~1b"}, ""},
      {{"--answer-pointer", "/missing"}, "answer pointer not found: /missing"},
      {{"--docs-pointer", "/query"}, "docs pointer /query is not an array"},
      {{"--docs-pointer", "/twins"},
       "invalid run artifact --out artifact: duplicate retrieved_docs id 'a'"},
      {{"--question-pointer", "/blank"},
       "invalid run artifact --out artifact: 'question' must not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    dir.write("trace.json", trace);
    const RunResult run = run_korvane(
        plus({"mcp-import", "--in", "trace.json", "--out", "run.json"}, c.options), dir.path());
    // An empty message marks a case that must import; it is settled here, because the checks below
    // expect a failure and no output file.
    if (c.message.empty()) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, "Saved run artifact from MCP JSON: run.json\n");
      continue;
    }
    EXPECT_EQ(run.err, "Error: " + c.message + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "run.json"));
  }

  // The loop looks at messages and status only. This run repeats the escaped pointer, adds a
  // top-k, and compares the artifact's content.
  TempDir dir;
  dir.write("trace.json", trace);
  run_korvane({"mcp-import", "--in", "trace.json", "--out", "run.json", "--answer-pointer",
               "/out/a~1b", "--top-k", "3"},
              dir.path());
  expect_matches_golden(read_text(dir.path() / "run.json"),
                        fixture() / "expected_pointer_artifact.json");
}

TEST(McpImport, UnreadableOrInvalidTraces) {
  TempDir dir;
  dir.write("truncated.json", R"({"query": "q", "answer": )");
  // The three inputs fail at different stages: a file that does not exist, a file that opens but
  // holds cut-off JSON, and a folder given as the input. The messages name the step and the path,
  // without the system's reason or a position in the text.
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      {"none.json", "reading none.json"},
      {"truncated.json", "parsing JSON truncated.json"},
      {".", "reading ."},
  };
  // The cases can share one folder because none of them may write run.json; a single check after
  // the loop covers them together.
  for (const auto& c : cases) {
    const RunResult run =
        run_korvane({"mcp-import", "--in", c.input, "--out", "run.json"}, dir.path());
    EXPECT_EQ(run.err, "Error: " + c.message + "\n");
    EXPECT_EQ(run.status, 1);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "run.json"));
}

// The bundled pair: a refund question whose answer changed because a new chunk was retrieved.
TEST(Diff, ExplainsTheBundledChangeAsTextAndJson) {
  TempDir dir;
  // Both runs below start from this list and differ in their output options, so their results must
  // describe the same comparison.
  const std::vector<std::string> args{"diff", "--baseline", (examples() / "baseline.json").string(),
                                      "--current", (examples() / "current.json").string()};
  // The text format on stdout does not replace the JSON artifact: --artifacts-dir still gets a
  // diff.json, which becomes the reference for the JSON run.
  const RunResult text = run_korvane(plus(args, {"--artifacts-dir", "arts"}), dir.path());
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 0);
  expect_matches_golden(text.out, fixture() / "expected_examples.txt");
  const std::string saved = read_text(dir.path() / "arts" / "diff.json");
  expect_matches_golden(saved, fixture() / "expected_examples.json");

  // --json-out wins over --artifacts-dir; stdout and the file carry the same JSON.
  const RunResult json = run_korvane(
      plus(args, {"--format", "json", "--json-out", "out/d.json", "--artifacts-dir", "other"}),
      dir.path());
  EXPECT_EQ(json.status, 0);
  // The saved file has no final newline and stdout adds one, hence the difference of a single
  // character.
  EXPECT_EQ(json.out, saved + "\n");
  EXPECT_EQ(read_text(dir.path() / "out" / "d.json"), saved);
  EXPECT_FALSE(fs::exists(dir.path() / "other" / "diff.json"));
}

// Two identical artifacts, and two without documents (no alignment block).
TEST(Diff, StableRuns) {
  TempDir dir;
  const std::string baseline = (examples() / "baseline.json").string();
  // The same file is passed on both sides, so nothing can differ between the two runs.
  const RunResult same =
      run_korvane({"diff", "--baseline", baseline, "--current", baseline}, dir.path());
  EXPECT_EQ(same.status, 0);
  expect_matches_golden(same.out, fixture() / "expected_identical.txt");

  // These two differ in letter case and white space alone, in the question as well as in the
  // answer. Both leave out retrieved_docs, which diff accepts as a run without documents.
  dir.write("a.json", R"({"question": "What was Q3 revenue?", "answer": "Revenue grew 5%."})");
  dir.write("b.json", R"({"question": "what was q3  revenue?", "answer": "revenue   grew 5%."})");
  const RunResult bare =
      run_korvane({"diff", "--baseline", "a.json", "--current", "b.json"}, dir.path());
  EXPECT_EQ(bare.status, 0);
  expect_matches_golden(bare.out, fixture() / "expected_no_docs.txt");
}

// Hand-made pairs: only score shifts (the three largest listed); an answer that turns around
// over the same documents; and the same turn with a document swapped, whose snippets collapse
// white space, cut long texts and show nothing for a blank one.
TEST(Diff, HandMadePairs) {
  // Each name stands for two fixture files: "shift" is read from shift_baseline.json and
  // shift_current.json. The contradict pair appears twice, so its text and JSON forms are checked
  // against separate golden files.
  const struct {
    std::string name;
    std::string format;
    std::string golden;
  } cases[] = {
      {"shift", "text", "expected_shift.txt"},
      {"contradict", "text", "expected_contradict.txt"},
      {"contradict", "json", "expected_contradict.json"},
      {"swap", "text", "expected_swap.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    TempDir dir;
    const RunResult run = run_korvane(
        {"diff", "--baseline", (fixture() / (c.name + "_baseline.json")).string(), "--current",
         (fixture() / (c.name + "_current.json")).string(), "--format", c.format},
        dir.path());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    expect_matches_golden(run.out, fixture() / c.golden);
  }
}

TEST(Diff, BadArtifactsNameTheirPath) {
  TempDir dir;
  const std::string good = R"({"question": "q", "answer": "a"})";
  dir.write("good.json", good);
  dir.write("no_answer.json", "{\n  \"question\": \"q\"\n}");
  // A repeated answer is an error here, unlike the repeated retrieved_docs that save-run accepts
  // in its documents file. It is noticed as soon as the second key has been read: that key's
  // closing quote is character 41.
  dir.write("twice.json", R"({"question": "q", "answer": "a", "answer": "b"})");
  // The text has 52 characters, so the end of input is reported at column 53.
  dir.write("truncated.json", R"({"question": "q", "answer": "a", "retrieved_docs": [)");
  dir.write(
      "score_string.json",
      R"({"question": "q", "answer": "a", "retrieved_docs": [{"id": "d", "text": "t", "score": "high"}]})");
  // This file and blank_answer.json are well formed and have the right types. They fail in the
  // later check of the artifact, so their messages start with "invalid run artifact" and carry no
  // position. The answer is an escaped line break: white space counts as empty.
  dir.write("blank_id.json",
            R"({"question": "q", "answer": "a", "retrieved_docs": [{"id": "", "text": "t"}]})");
  dir.write("blank_answer.json", R"({"question": "q", "answer": "\n"})");
  // Files fail at one of three stages, and the message begins accordingly with opening, parsing or
  // invalid run artifact. For a wrong type the column is the end of the value: the string "high"
  // ends at character 92. The last case has a good baseline, so the error must come from the
  // current side.
  const struct {
    std::string baseline;
    std::string current;
    std::string message;
  } cases[] = {
      {"none.json", "good.json", "opening none.json"},
      {"no_answer.json", "good.json",
       "parsing no_answer.json: missing field `answer` at line 3 column 1"},
      {"twice.json", "good.json",
       "parsing twice.json: duplicate field `answer` at line 1 column 41"},
      {"truncated.json", "good.json",
       "parsing truncated.json: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal at line 1 column 53"},
      {"score_string.json", "good.json",
       "parsing score_string.json: invalid type: string \"high\", expected a number at line 1 "
       "column 92"},
      {"blank_id.json", "good.json",
       "invalid run artifact blank_id.json: retrieved_docs contains empty 'id'"},
      // The baseline is checked first, even when the current artifact is bad too.
      {"blank_answer.json", "none.json",
       "invalid run artifact blank_answer.json: 'answer' must not be empty"},
      {"good.json", "twice.json",
       "parsing twice.json: duplicate field `answer` at line 1 column 41"},
  };
  for (const auto& c : cases) {
    const RunResult run = run_korvane(
        {"diff", "--baseline", c.baseline, "--current", c.current, "--artifacts-dir", "arts"},
        dir.path());
    EXPECT_EQ(run.err, "Error: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "arts" / "diff.json"));
  }
}

// A syntax error deep inside a long string (a stray Latin-1 byte, a raw control character, a
// trace cut off mid-string) is the reader's one error, however long the string: the message
// quotes the input read so far, which once overflowed the stack while it was rewritten.
TEST(JsonInputs, ErrorsInsideLongStringsEndTheRunWithTheParseError) {
  // The prefix leaves the text string open, so whatever follows the long run of letters is still
  // read as part of that string.
  const std::string prefix = R"({"question":"q","answer":"a","retrieved_docs":[{"id":"d","text":")";
  const std::string text(300000, 'a');
  // The prefix has 65 characters, so with 300,000 letters the next column is 300,066.
  const std::size_t at = prefix.size() + text.size() + 1;  // the column after the string
  // The byte E9 opens a three-byte UTF-8 sequence, so the reader fails on the quote after it, one
  // column later than the byte itself. The control character is refused where it stands, and the
  // cut input ends one column past its last letter; both give the plain value of at.
  const struct {
    std::string name;
    std::string json;
    std::string error;
    std::size_t column;
  } inputs[] = {
      {"latin1", prefix + text + "\xe9\"}]}", "ill-formed UTF-8 byte", at + 1},
      {"control", prefix + text + "\x01\"}]}",
       "control character U+0001 (SOH) must be escaped to \\u0001", at},
      {"cut", prefix + text, "missing closing quote", at},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    TempDir dir;
    dir.write("good.json", R"({"question": "q", "answer": "a"})");
    dir.write("bad.json", input.json);
    // The error quotes the whole string read so far. Ten letters are enough to recognise the start
    // of the quote, and the column is checked separately at the end of the line.
    const std::string located =
        input.error + "; last read: '\"" + text.substr(0, 10);  // the quote runs on
    // This table is built for each input because two of its messages contain the located text. The
    // mcp-import message includes its line break, so for that command the comparison also fixes
    // where the first line ends.
    const struct {
      std::vector<std::string> args;
      std::string message;  // the error line's start: mcp-import names only the file
      std::string written;  // what a successful run would have written
    } commands[] = {
        {{"save-run", "--out", "out.json", "--question", "q", "--answer", "a", "--retrieved-docs",
          "bad.json"},
         "Error: syntax error while parsing value - invalid string: " + located,
         "out.json"},
        {{"mcp-import", "--in", "bad.json", "--out", "out.json"},
         "Error: parsing JSON bad.json\n",
         "out.json"},
        {{"diff", "--baseline", "bad.json", "--current", "good.json", "--artifacts-dir", "out"},
         "Error: parsing bad.json: syntax error while parsing value - invalid string: " + located,
         "out/diff.json"},
    };
    for (const auto& command : commands) {
      const RunResult run = run_korvane(command.args, dir.path());
      EXPECT_EQ(run.status, 1) << command.args[0];
      // On failure just the first 200 characters are printed, since the real message can be over
      // 300,000 long.
      EXPECT_TRUE(run.err.starts_with(command.message)) << run.err.substr(0, 200);
      if (command.args[0] != "mcp-import") {
        // The position comes after the long quote, so it is compared at the end of the message.
        // Taking the smaller of the length and 100 keeps the start of the printed tail from going
        // below zero when the message is short.
        EXPECT_TRUE(run.err.ends_with("' at line 1 column " + std::to_string(input.column) + "\n"))
            << run.err.substr(run.err.size() - std::min<std::size_t>(run.err.size(), 100));
      }
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(fs::exists(dir.path() / command.written));
    }
  }
}

// What the README shows: save two runs, then explain the drift between them.
TEST(Diff, SaveRunThenDiffRoundTrip) {
  TempDir dir;
  // The bundled artifact itself is passed as the documents file, which works because save-run
  // accepts an object with a retrieved_docs array. The question and answer still have to come from
  // the options.
  const auto save = [&](const std::string& out, const std::string& artifact,
                        const std::string& answer) {
    return run_korvane({"save-run", "--out", out, "--question",
                        "How long does a card refund take to reach the customer?", "--answer",
                        answer, "--retrieved-docs", (examples() / artifact).string(), "--model",
                        "gpt-4o-mini", "--top-k", "2"},
                       dir.path());
  };
  // The wording of the question, both answers, the model and the top-k must equal those in the
  // bundled files, or the comparison of bytes below fails. Editing an example therefore means
  // editing this test too.
  EXPECT_EQ(save("runs/before.json", "baseline.json",
                 "Card charges can be refunded up to 180 days after the charge was made; after "
                 "that the API returns refund_window_closed.")
                .status,
            0);
  EXPECT_EQ(save("runs/after.json", "current.json",
                 "Ledgerline sends card refunds to the card network immediately; customers "
                 "usually see the money on their statement within 5 to 10 business days, "
                 "depending on their bank.")
                .status,
            0);
  // The saved runs are the bundled artifacts, byte for byte.
  EXPECT_EQ(read_text(dir.path() / "runs/before.json"), read_text(examples() / "baseline.json"));
  EXPECT_EQ(read_text(dir.path() / "runs/after.json"), read_text(examples() / "current.json"));
  const RunResult diff = run_korvane(
      {"diff", "--baseline", "runs/before.json", "--current", "runs/after.json"}, dir.path());
  EXPECT_EQ(diff.status, 0);
  // This is the golden file of the test on the bundled pair. The artifacts lie at other paths
  // here, so the report must come out the same wherever they are stored.
  expect_matches_golden(diff.out, fixture() / "expected_examples.txt");
}

}  // namespace
}  // namespace korvane::testing
