#include "driver/command_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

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

}  // namespace
}  // namespace korvane::driver
