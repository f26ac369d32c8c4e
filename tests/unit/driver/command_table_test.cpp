#include "driver/command_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

namespace korvane::driver {
namespace {

// Each args record reaches exactly one row, so the parser, the refusal and the dispatch can
// never disagree about a subcommand.
TEST(CommandTable, OneRowPerArgsRecordWithUniqueNames) {
  std::set<std::size_t> records;
  std::set<std::string_view> names;
  for (const CommandRow& row : command_table()) {
    EXPECT_TRUE(records.insert(row.syntax.record).second) << row.syntax.name;
    EXPECT_TRUE(names.insert(row.syntax.name).second) << row.syntax.name;
    EXPECT_FALSE(row.syntax.about.empty()) << row.syntax.name;
  }
  EXPECT_EQ(records.size(), std::variant_size_v<cli::Commands>);
  EXPECT_EQ(command_syntax().size(), command_table().size());
}

TEST(CommandTable, NamesAndGatesByRecord) {
  EXPECT_EQ(command_name(cli::CompareRuns{}), "compare-runs");
  EXPECT_EQ(command_name(cli::SelfTest{}), "self-test");
  // The refusal message names readiness and simulate as the only subcommands with gates.
  std::set<std::string_view> gated;
  for (const CommandRow& row : command_table()) {
    if (row.has_gates) gated.insert(row.syntax.name);
  }
  EXPECT_EQ(gated, (std::set<std::string_view>{"readiness", "simulate"}));
}

// The words of a command line as a shell splits it, for the examples, which quote only with
// double quotes around plain text.
std::vector<std::string> shell_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool in_word = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// An example in the help that the parser refuses, or that runs another subcommand, would
// teach the wrong command line.
TEST(CommandTable, EveryRowHasOneToThreeExamplesThatParseAsItsSubcommand) {
  const std::vector<cli::CommandSyntax> syntax = command_syntax();
  for (const CommandRow& row : command_table()) {
    const auto& examples = row.syntax.examples;
    EXPECT_GE(examples.size(), 1U) << row.syntax.name;
    EXPECT_LE(examples.size(), 3U) << row.syntax.name;
    for (const std::string_view example : examples) {
      const std::vector<std::string> words = shell_words(example);
      ASSERT_FALSE(words.empty());
      EXPECT_EQ(words.front(), "korvane") << example;
      std::vector<const char*> argv;
      for (const std::string& word : words) argv.push_back(word.c_str());
      const cli::ParseOutcome parsed =
          cli::parse_cli(static_cast<int>(argv.size()), argv.data(), syntax);
      ASSERT_TRUE(std::holds_alternative<cli::Cli>(parsed)) << example;
      EXPECT_EQ(std::get<cli::Cli>(parsed).command.index(), row.syntax.record) << example;
    }
  }
}

}  // namespace
}  // namespace korvane::driver
