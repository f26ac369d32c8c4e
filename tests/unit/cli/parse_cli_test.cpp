/*
 * Runs whole command lines through parse_cli with the syntax table the driver supplies, and checks
 * the outcome. That outcome is either a filled Cli, holding global options and one command, or an
 * integer exit status: 0 after help or version, 2 after a usage error. Tests of accepted input go
 * through parsed(), and tests of early endings go through status_of().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "driver/command_table.hpp"

namespace korvane::cli {
namespace {

// Parses `args` as the words after the program name.
ParseOutcome parse(const std::vector<std::string>& args) {
  // The pointers borrow from `args`, which outlives the call. The first entry stands for the
  // program name.
  std::vector<const char*> argv{"korvane"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return parse_cli(static_cast<int>(argv.size()), argv.data(), driver::command_syntax());
}

// Returns the Cli of a command line that should parse. An ASSERT macro cannot be used in a
// function that returns a value, so a status is recorded as a failure and a default Cli is handed
// back; the calling test then carries on.
Cli parsed(const std::vector<std::string>& args) {
  ParseOutcome outcome = parse(args);
  if (const int* status = std::get_if<int>(&outcome)) {
    ADD_FAILURE() << "parse ended with status " << *status;
    return {};
  }
  return std::get<Cli>(outcome);
}

// Gives -1 when the line parses, which cannot be mistaken for the statuses 0 and 2 expected below.
int status_of(const std::vector<std::string>& args) {
  ParseOutcome outcome = parse(args);
  const int* status = std::get_if<int>(&outcome);
  return status != nullptr ? *status : -1;
}

// Only global options may move across the subcommand. "--json" belongs to chunks, so it follows
// the subcommand in both lines; placed in front, it is a usage error. "+3" and "3" are the same
// count.
TEST(ParseCli, GlobalOptionsParseTheSameOnEitherSideOfTheSubcommand) {
  const Cli before = parsed({"--config", "k.toml", "--fail-on-weak", "+3", "--low-sim-threshold",
                             "0.5", "chunks", "--json", "docs"});
  const Cli after = parsed({"chunks", "docs", "--json", "--config", "k.toml", "--fail-on-weak", "3",
                            "--low-sim-threshold", "0.5"});
  EXPECT_EQ(before, after);
  EXPECT_EQ(before.global.config, Path("k.toml"));
  EXPECT_EQ(before.global.fail_on_weak, 3U);
  EXPECT_EQ(before.global.low_sim_threshold, 0.5F);
  EXPECT_EQ(before.command, Commands(Chunks{"docs", true}));
}

TEST(ParseCli, ListOptionsSplitAtCommasAndAppendAcrossRepeats) {
  const Cli cli = parsed({"optimize", "docs", "--queries", "q.yaml", "--chunk-sizes", "100",
                          "--chunk-sizes", "200,300", "--top-n", "+7"});
  const auto& optimize = std::get<Optimize>(cli.command);
  // The first value given replaces the default list and later ones append to it, so 200, 300, 400
  // and 600 are gone. The overlaps were not given and keep their defaults.
  EXPECT_EQ(optimize.chunk_sizes, (std::vector<std::uint64_t>{100, 200, 300}));
  EXPECT_EQ(optimize.chunk_overlaps, (std::vector<std::uint64_t>{20, 40, 80}));
  EXPECT_EQ(optimize.top_n, 7U);
  EXPECT_EQ(optimize.path, Path("docs"));

  // Each occurrence takes one value: the positional after it stays the positional.
  const Cli positional_after =
      parsed({"optimize", "--chunk-sizes", "100", "docs", "--queries", "q"});
  EXPECT_EQ(std::get<Optimize>(positional_after.command).path, Path("docs"));

  const Cli audit = parsed({"answer-audit", "--data", "d.csv", "--answer", "up", "--group-by",
                            "region,product", "--group-by", "team", "--period-granularity", "week",
                            "--weak-contribution-threshold", "0.25"});
  const auto& request = std::get<AnswerAudit>(audit.command);
  // Names split at commas and keep the order in which they were typed.
  EXPECT_EQ(request.group_by, (std::vector<std::string>{"region", "product", "team"}));
  EXPECT_EQ(request.period_granularity, PeriodGranularity::Week);
  EXPECT_EQ(request.weak_contribution_threshold, 0.25);
}

TEST(ParseCli, DefaultsApplyWhenOptionsAreAbsent) {
  const Cli optimize = parsed({"optimize", "docs", "--queries", "q.yaml"});
  const auto& request = std::get<Optimize>(optimize.command);
  EXPECT_EQ(request.chunk_sizes, (std::vector<std::uint64_t>{200, 300, 400, 600}));
  EXPECT_EQ(request.top_n, 5U);
  EXPECT_EQ(optimize.global, GlobalOptions{});

  EXPECT_EQ(parsed({"self-test"}).command,
            Commands(SelfTest{"examples/docs", "examples/queries_structured.txt", false}));
  EXPECT_EQ(std::get<Diff>(parsed({"diff", "--baseline", "a", "--current", "b"}).command).format,
            DiffFormat::Text);
  const Cli audit_cli = parsed({"answer-audit", "--data", "d", "--answer", "x"});
  const auto& audit = std::get<AnswerAudit>(audit_cli.command);
  EXPECT_EQ(audit.period_granularity, PeriodGranularity::Raw);
  // Compared with the double 0.1: a value that had passed through a float would not be equal.
  EXPECT_EQ(audit.weak_contribution_threshold, 0.1);
  EXPECT_TRUE(audit.group_by.empty());
}

// Each spelling yields the same CompareRuns alternative, so the name looked up from the parsed
// command no longer depends on what was typed. The first positional is the baseline and the second
// the improved run.
TEST(ParseCli, AliasesRunCompareRunsUnderItsCanonicalName) {
  for (const char* name : {"compare-runs", "compare", "compare-sim"}) {
    const Cli cli = parsed({name, "before.json", "after.json", "--format", "table",
                            "--fail-if-top1-dominant-rate-exceeds", "0.4"});
    ASSERT_TRUE(std::holds_alternative<CompareRuns>(cli.command)) << name;
    const auto& compare = std::get<CompareRuns>(cli.command);
    EXPECT_EQ(compare.baseline, Path("before.json"));
    EXPECT_EQ(compare.improved, Path("after.json"));
    EXPECT_EQ(compare.format, CompareFormat::Table);
    // The literal has to be a float, since 0.4 has no exact binary form and differs between
    // widths.
    EXPECT_EQ(compare.fail_if_top1_dominant_rate_exceeds, 0.4F);
    EXPECT_EQ(driver::command_name(cli.command), "compare-runs");
  }
}

// The option is spelled "--in" although the field is `input`; "--input" is refused among the usage
// errors below.
TEST(ParseCli, McpImportReadsItsInputFromIn) {
  const Cli cli = parsed({"mcp-import", "--in", "trace.json", "--out", "run.json", "--top-k", "4"});
  const auto& request = std::get<McpImport>(cli.command);
  EXPECT_EQ(request.input, Path("trace.json"));
  EXPECT_EQ(request.top_k, 4U);
}

TEST(ParseCli, FloatOptionsAcceptNanSoTheDriverCanRefuseIt) {
  const Cli cli = parsed({"simulate", "d", "--queries", "q", "--fail-on-dominant", "nan"});
  // The option must be present before it is dereferenced. NaN compares unequal to itself, hence
  // isnan.
  ASSERT_TRUE(cli.global.fail_on_dominant);
  EXPECT_TRUE(std::isnan(*cli.global.fail_on_dominant));
}

TEST(ParseCli, UsageErrorsEndWithStatusTwo) {
  // Each row must end with status 2. One bad element spoils a whole list, as in "100,-5". The
  // second mcp-import row supplies the required "--in", so its failure comes from "--input" alone.
  // An empty command line is an error too, not a request for help.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"chunks", "docs", "--fail-on-weak", "-1"},
      {"optimize", "docs", "--queries", "q", "--top-n", "-1"},
      {"optimize", "docs", "--queries", "q", "--chunk-sizes", "100,-5"},
      {"save-run", "--out", "o", "--question", "q", "--answer", "a", "--top-k", "0x10"},
      {"--json", "chunks", "docs"},
      {"mcp-import", "--input", "t.json", "--out", "o"},
      {"mcp-import", "--in", "t.json", "--input", "t.json", "--out", "o"},
      {"diff", "--baseline", "a", "--current", "b", "--format", "xml"},
      {"answer-audit", "--data", "d", "--answer", "x", "--period-granularity", "day"},
      {"simulate", "docs"},
      {"chunks"},
      {"nosuch"},
      {"chunks", "docs", "--low-sim-threshold", "high"},
      {"--queries", "q", "simulate", "docs"},
      {"help", "nosuch"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& arg : args) shown += arg + " ";
    EXPECT_EQ(status_of(args), 2) << shown;
  }
}

TEST(ParseCli, HelpAndVersionEndWithStatusZero) {
  // Help for a known command succeeds, whereas "help nosuch" above ends with 2.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"--help"}, {"compare-runs", "--help"}, {"help"}, {"help", "chunks"}}) {
    EXPECT_EQ(status_of(args), 0) << args.front();
  }
}

TEST(ParseCli, AnEmptyEqualsValueIsEmptyTextAndTheNextWordKeepsItsPlace) {
  EXPECT_EQ(parsed({"explain", "docs", "--query="}).command, Commands(Explain{"docs", ""}));
  EXPECT_EQ(parsed({"explain", "--query=", "docs"}).command, Commands(Explain{"docs", ""}));
  // The word after a bare option name is its value, whatever it looks like.
  EXPECT_EQ(parsed({"explain", "docs", "--query", "--cache-dir="}).command,
            Commands(Explain{"docs", "--cache-dir="}));
  // Only the first "=" separates name from value; later ones belong to the value.
  EXPECT_EQ(parsed({"explain", "docs", "--query=a=b"}).command, Commands(Explain{"docs", "a=b"}));
  // A flag written with "=" is still the flag.
  EXPECT_EQ(parsed({"chunks", "--json=", "docs"}).command, Commands(Chunks{"docs", true}));
  // After "--" every word is a positional.
  EXPECT_EQ(parsed({"chunks", "--", "--query="}).command, Commands(Chunks{"--query=", false}));

  // Required text such as the answer may be empty, as long as the option itself is given.
  const Cli audit = parsed(
      {"answer-audit", "--data", "d.csv", "--answer=", "--metric=", "--question=", "--embedder="});
  const auto& request = std::get<AnswerAudit>(audit.command);
  EXPECT_EQ(request.answer, "");
  EXPECT_EQ(request.metric, "");
  EXPECT_EQ(request.question, "");
  EXPECT_EQ(audit.global.embedder, "");

  // Counts, floats, formats and number lists refuse an empty value. In the first row, had
  // "--json-out=" taken the next word, "chunks docs" would remain and parse; status 2 shows that
  // it does not.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--json-out=", "chunks", "chunks", "docs"},
           {"chunks", "docs", "--fail-on-weak="},
           {"chunks", "docs", "--low-sim-threshold="},
           {"diff", "--baseline", "a", "--current", "b", "--format="},
           {"optimize", "docs", "--queries", "q", "--chunk-sizes="}}) {
    EXPECT_EQ(status_of(args), 2) << args[1];
  }
}

}  // namespace
}  // namespace korvane::cli
