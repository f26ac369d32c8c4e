// The command-line surface through the binary: help, version and usage errors.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace korvane::testing {
namespace {

// The names listed under "Subcommands:" in the top-level help, in order.
std::vector<std::string> listed_subcommands(const std::string& help) {
  // Reads the help line by line and collects names only after the "Subcommands:" heading. Without
  // that heading the result is empty, which fails the comparison in the caller.
  std::istringstream lines(help);
  std::vector<std::string> names;
  bool in_list = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Subcommands:") {
      in_list = true;
    } else if (in_list && line.rfind("  ", 0) == 0) {
      // Only the first word of an indented line is kept, so "  diff  Some text" gives "diff". A
      // description wrapped onto its own indented line would be counted as another name.
      std::istringstream words(line);
      std::string name;
      words >> name;
      names.push_back(name);
    } else if (in_list && !line.empty()) {
      // The first unindented line with text ends the list, while blank lines are passed over, so
      // options listed further down are not mistaken for subcommands.
      break;
    }
  }
  return names;
}

TEST(CliSurface, VersionPrintsNameAndVersion) {
  TempDir dir;
  for (const char* flag : {"--version", "-V"}) {
    const RunResult result = run_korvane({flag}, dir.path());
    EXPECT_EQ(result.out, "korvane 0.1.3\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

// Asking for help succeeds and writes to standard output; giving no arguments is a usage error
// that shows the same text on standard error.
TEST(CliSurface, BareInvocationPrintsTheHelpOnStderrWithStatusTwo) {
  TempDir dir;
  const RunResult help = run_korvane({"--help"}, dir.path());
  const RunResult bare = run_korvane({}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err, help.out);
  EXPECT_NE(help.out.find("Korvane: debug retrieval before you blame the model"),
            std::string::npos);
}

TEST(CliSurface, TopLevelHelpListsOnlyTheVisibleSubcommands) {
  TempDir dir;
  const RunResult help = run_korvane({"--help"}, dir.path());
  // The comparison is exact and ordered, so adding, removing or moving a visible subcommand means
  // updating this list.
  EXPECT_EQ(listed_subcommands(help.out),
            (std::vector<std::string>{"simulate", "explain", "diff", "save-run", "mcp-import",
                                      "fix", "help"}));
  // The search covers the whole help text, not just the list. Since it looks for substrings, a
  // description containing a word such as "compared" would fail on "compare".
  for (const char* hidden : {"readiness", "answer-audit", "chunks", "coverage", "compare-query",
                             "optimize", "compare", "self-test"}) {
    EXPECT_EQ(help.out.find(hidden), std::string::npos) << hidden;
  }
  // `help` with no topic is the same text, on stdout.
  EXPECT_EQ(run_korvane({"help"}, dir.path()).out, help.out);
}

TEST(CliSurface, HiddenSubcommandsAndAliasesHaveTheirOwnHelp) {
  TempDir dir;
  // Each expected text is looked for as a substring, so the rest of a subcommand's help can change
  // freely.
  const struct {
    std::vector<std::string> args;
    const char* expected;  // a line of that subcommand's help
  } cases[] = {
      {{"compare-runs", "--help"}, "--fail-if-regressed"},
      {{"compare", "--help"}, "--fail-if-query-count-mismatch"},
      {{"compare-sim", "-h"}, "Compare two simulation JSON reports (before/after)"},
      {{"readiness", "--help"}, "Full retrieval readiness audit"},
      {{"answer-audit", "--help"}, "Bucket period values before comparison: raw | month | week"},
      {{"chunks", "--help"}, "Chunk size and coherence diagnostics"},
      {{"coverage", "--help"}, "Optional queries file for coverage evaluation"},
      {{"compare-query", "--help"}, "Compare near-match docs/chunks for a query"},
      {{"optimize", "--help"}, "Comma-separated chunk overlaps to test"},
      {{"self-test", "--help"}, "examples/queries_structured.txt"},
      {{"help", "mcp-import"}, "Input JSON file (agent trace/log payload)"},
  };
  for (const auto& c : cases) {
    const RunResult result = run_korvane(c.args, dir.path());
    EXPECT_EQ(result.status, 0) << c.args.front();
    EXPECT_EQ(result.err, "") << c.args.front();
    EXPECT_NE(result.out.find(c.expected), std::string::npos) << c.args.front();
  }
}

TEST(CliSurface, UsageErrorsEndWithStatusTwoBeforeAnythingRuns) {
  TempDir dir;
  // A broken configuration would fail any run: usage errors must come first.
  dir.write("quilmot.toml", "chunk_size = [\n");
  // Neither docs nor the query files exist in this directory, so status 2 also shows that the
  // arguments are rejected before any path is opened. The cases cover values out of range or of
  // the wrong kind, misplaced, repeated and missing arguments, and an unknown subcommand.
  const std::vector<std::vector<std::string>> cases = {
      {"chunks", "docs", "--fail-on-weak", "-1"},
      {"simulate", "docs", "--queries", "q.yaml", "--fail-on-missed", "-1"},
      {"simulate", "docs", "--queries", "q.yaml", "--fail-on-missed", "1.5"},
      {"optimize", "docs", "--queries", "q.yaml", "--top-n", "-1"},
      {"--json", "chunks", "docs"},
      {"mcp-import", "--input", "trace.json", "--in", "trace.json", "--out", "run.json"},
      {"diff", "--baseline", "a", "--current", "b", "--format", "xml"},
      {"compare-runs", "a", "b", "--format", "text"},
      {"simulate", "docs"},
      {"chunks", "docs", "extra"},
      {"frobnicate"},
      {"--artifacts-dir", "out", "chunks"},
  };
  for (const auto& args : cases) {
    const RunResult result = run_korvane(args, dir.path());
    EXPECT_EQ(result.status, 2) << args.front() << " " << args.back();
    EXPECT_EQ(result.out, "") << args.front() << " " << args.back();
    EXPECT_NE(result.err, "") << args.front() << " " << args.back();
    // This text would mean that the broken configuration had been read before the arguments were
    // checked.
    EXPECT_EQ(result.err.find("Error: parsing"), std::string::npos);
  }
  // The last case names out as its artifacts directory, and a rejected command line must not
  // create it.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

TEST(CliSurface, AnEnumerationErrorListsTheAcceptedWords) {
  TempDir dir;
  // The rejected word is xml; the message has to offer the accepted ones, text and json.
  const RunResult result =
      run_korvane({"diff", "--baseline", "a", "--current", "b", "--format", "xml"}, dir.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("text"), std::string::npos);
  EXPECT_NE(result.err.find("json"), std::string::npos);
}

TEST(CliSurface, AMisplacedOrMisspelledWordIsNamedWithTheClosestOneThatExists) {
  TempDir dir;
  // A suggestion appears only when a known word is close: "simulte" lacks one letter of
  // "simulate", whereas "frobnicate" and "--verbose" get none. For "--artifact-dir=out" the
  // message names the option without its value. A real option in the wrong place gets advice on
  // where it belongs instead of a spelling hint.
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{"simulte", "docs"}, "unknown subcommand 'simulte'; did you mean 'simulate'?"},
      {{"chunk", "docs"}, "unknown subcommand 'chunk'; did you mean 'chunks'?"},
      {{"--cache-dir", "c", "compare-sims", "a", "b"},
       "unknown subcommand 'compare-sims'; did you mean 'compare-sim'?"},
      {{"answer-audits"}, "unknown subcommand 'answer-audits'; did you mean 'answer-audit'?"},
      {{"frobnicate"}, "unknown subcommand 'frobnicate'"},
      {{"simulate", "docs", "--querys", "q.yaml"},
       "unknown option '--querys' for simulate; did you mean '--queries'?"},
      {{"chunks", "docs", "--artifact-dir=out"},
       "unknown option '--artifact-dir' for chunks; did you mean '--artifacts-dir'?"},
      {{"chunks", "docs", "--verbose"}, "unknown option '--verbose' for chunks"},
      {{"--json", "simulate", "docs", "--queries", "q.yaml"},
       "option '--json' belongs after the subcommand name: korvane simulate ... --json"},
  };
  for (const auto& c : cases) {
    const RunResult result = run_korvane(c.args, dir.path());
    EXPECT_EQ(result.status, 2) << c.first_line;
    // The message and the pointer to --help are the complete error output, so the usage text
    // itself must not be printed as well.
    EXPECT_EQ(result.err, c.first_line + "\nRun with --help for more information.\n");
  }
}

TEST(CliSurface, AnEmptyEqualsValueIsTheEmptyTextAndNeverTakesTheNextWord) {
  TempDir dir;
  dir.write("docs/a.md", "# A\n\nrefunds take five days\n");
  // The form with a separate empty argument sets the reference that both = forms must reproduce.
  const RunResult spelled_out = run_korvane({"compare-query", "docs", "--query", ""}, dir.path());
  // Stops the test here on failure, because the comparisons below mean nothing without a
  // successful reference run.
  ASSERT_EQ(spelled_out.status, 0) << spelled_out.err;
  // The second order is the telling one: if "--query=" took the next word, docs would become the
  // query and the command would lose its directory.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"compare-query", "docs", "--query="},
        std::vector<std::string>{"compare-query", "--query=", "docs"}}) {
    const RunResult run = run_korvane(args, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, spelled_out.err);
    EXPECT_EQ(run.out, spelled_out.out);
  }
}

TEST(CliSurface, AnEmptyPathIsAUsageError) {
  TempDir dir;
  // In most cases the other inputs are real files, so the empty path is what has to cause the
  // error.
  dir.write("docs/a.md", "# A\n\nrefunds take five days\n");
  dir.write("q.txt", "refunds\n");
  // Both spellings of an empty value are covered, "--json-out=" and "--json-out" followed by an
  // empty argument, for input as well as output paths.
  const struct {
    std::vector<std::string> args;
    std::string option;
  } cases[] = {
      // Before, "chunks" after the empty value was taken as the file to write.
      {{"--json-out=", "chunks", "chunks", "docs"}, "--json-out"},
      {{"chunks", "docs", "--json-out", ""}, "--json-out"},
      {{"--artifacts-dir=", "chunks", "docs"}, "--artifacts-dir"},
      {{"--config=", "chunks", "docs"}, "--config"},
      {{"--cache-dir=", "chunks", "docs"}, "--cache-dir"},
      {{"explain", "docs", "--query", "refunds", "--html-out="}, "--html-out"},
      {{"simulate", "docs", "--queries=", "q.txt"}, "--queries"},
      {{"self-test", "--docs=", "--queries", "q.txt"}, "--docs"},
      {{"save-run", "--out=", "--question", "q", "--answer", "a"}, "--out"},
      {{"mcp-import", "--in=", "--out", "run.json"}, "--in"},
      {{"optimize", "docs", "--queries", "q.txt", "--write-config="}, "--write-config"},
  };
  for (const auto& c : cases) {
    const RunResult run = run_korvane(c.args, dir.path());
    EXPECT_EQ(run.status, 2) << c.option;
    EXPECT_EQ(run.out, "") << c.option;
    // The option name opens the message, so the test also proves that the blame falls on the right
    // option when several are given.
    EXPECT_EQ(run.err, c.option +
                           ": invalid value '': expected a path\n"
                           "Run with --help for more information.\n");
  }
  // The directory is shared by all cases, so one look after the loop is enough to show that none
  // of them left such a file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "chunks"));
}

}  // namespace
}  // namespace korvane::testing
