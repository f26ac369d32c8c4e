// The status line of long local work: drawn on a terminal only, erased at the end and on
// Ctrl-C, and never a change to standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "harness.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

fs::path fixture() { return fixtures_dir() / "simulate_report"; }

std::vector<std::string> with_fixture(const std::string& command, std::vector<std::string> extra) {
  // The command sits at index 2, which the first test below relies on to name the failing case in
  // its messages.
  std::vector<std::string> args{"--config",  (fixture() / "quilmot.toml").string(),
                                command,     (fixture() / "docs").string(),
                                "--queries", (fixture() / "queries.yaml").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(ProgressLine, DrawnOnATerminalOnlyAndErasedWithStandardOutputUnchanged) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> drawn;  // pieces the line must show, in order
  };
  const std::vector<Case> cases{
      // The chunks' vectors come from the cache the run without a terminal left.
      {with_fixture("simulate", {}),
       {"loading 0/5 documents", "embedding 0/7 texts", "ranking 0/7 queries"}},
      {with_fixture("optimize", {"--chunk-sizes", "200,400", "--chunk-overlaps", "20"}),
       {"loading 0/5 documents", "optimize 0/2 candidates"}},
  };
  // Every piece drawn is one of these; optimize's candidate comes with the step under way.
  const std::regex any_piece(
      R"(|(optimize: candidate [12] of 2, chunk size (200|400), overlap 20 \| )?)"
      R"((loading|embedding|ranking) [0-9]+/[0-9]+ (documents|texts|queries)|)"
      R"(optimize 0/2 candidates)");
  for (const Case& c : cases) {
    TempDir dir;
    // The plain run has to come first: it gives the output to compare with and fills the cache
    // that the terminal run finds in the same directory.
    const RunResult plain = run_korvane(c.args, dir.path());
    EXPECT_EQ(plain.status, 0) << c.args[2];
    EXPECT_EQ(plain.err, "") << c.args[2];
    const RunResult shown = TerminalRun(c.args, dir.path()).finish();
    EXPECT_EQ(shown.status, 0) << c.args[2];
    EXPECT_EQ(shown.out, plain.out) << c.args[2];
    const std::vector<std::string> pieces = pieces_between_erases(shown.err);
    // An empty first piece means that nothing was drawn before the first erase, an empty last one
    // that nothing was left after the final erase.
    ASSERT_GE(pieces.size(), 2U) << shown.err;
    EXPECT_EQ(pieces.front(), "") << shown.err;
    EXPECT_EQ(pieces.back(), "") << shown.err;
    // Each search starts at the last match, so the pieces must appear in the listed order, with
    // others allowed between. Once one is missing, the later ones fail too.
    auto from = pieces.begin();
    for (const std::string& expected : c.drawn) {
      from = std::find(from, pieces.end(), expected);
      EXPECT_NE(from, pieces.end()) << expected << " in " << shown.err;
    }
    for (const std::string& piece : pieces) {
      // The whole piece must match; the pattern's first alternative is empty and lets the erased
      // line through.
      EXPECT_TRUE(std::regex_match(piece, any_piece)) << piece;
    }
  }
}

TEST(ProgressLine, CtrlCErasesTheLineAndStillEndsTheRun) {
  TempDir dir;
  std::string queries;
  for (int i = 0; i < 400; ++i) {
    queries += "refund policy note " + std::to_string(i) + "\n";
  }
  dir.write("queries.txt", queries);
  for (int i = 0; i < 1500; ++i) {
    std::string text = "# Note " + std::to_string(i) + "\n\n";
    for (int line = 0; line < 20; ++line) {
      // The numbers run from 0 to 29999 without a repeat: note 0 ends with 19 and note 1 starts at
      // 20.
      text += "Refund policy note " + std::to_string(i * 20 + line) + " about card charges.\n";
    }
    dir.write("docs/note" + std::to_string(i) + ".md", text);
  }
  TerminalRun run({"simulate", "docs", "--queries", "queries.txt"}, dir.path());
  // The signal waits until the carriage return and erase sequence has been seen, so that it lands
  // while the status line is in use and not during startup.
  ASSERT_TRUE(run.wait_for("\r\033[K"));
  run.send(SIGINT);
  const RunResult result = run.finish();
  // The process has to die of SIGINT itself; erasing the line and then exiting with an ordinary
  // status would fail here.
  EXPECT_EQ(result.signal, SIGINT) << "status " << result.status;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(pieces_between_erases(result.err).back(), "") << result.err;
}

}  // namespace
}  // namespace korvane::testing
