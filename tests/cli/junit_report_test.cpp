// --junit-out through the binary: the XML itself, and what a JUnit consumer reads from it.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "support/golden.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Prints what junitparser (the library CI tools build on) reads from the file: the counts,
// each case and each of its results, texts in ASCII notation.
const std::string k_read_back = R"(import sys
from junitparser import JUnitXml
xml = JUnitXml.fromfile(sys.argv[1])
print("testsuites", xml.tests, xml.failures)
for suite in xml:
    print("testsuite", ascii(suite.name), suite.tests, suite.failures)
    for case in suite:
        print("testcase", ascii(case.name), ascii(case.classname))
        for result in case.result:
            print(" ", type(result).__name__, ascii(result.type), ascii(result.message), ascii(result.text))
)";

// Debian's python3: apt installs junitparser for it, not for another python first on PATH.
std::string read_back(const fs::path& file) {
  const RunResult run =
      run_program({"/usr/bin/python3", "-c", k_read_back, file.string()}, file.parent_path());
  EXPECT_EQ(run.err, "") << "python3-junitparser is installed by scripts/install-deps.sh";
  EXPECT_EQ(run.status, 0);
  return run.out;
}

fs::path fixture() { return fixtures_dir() / "simulate_report"; }

// The fixture's seven queries: warranty misses its expectation, invoices is weak, zebra is weak
// and has no match.
TEST(JunitReport, SimulateWritesOneCasePerQueryAndKeepsItWhenAGateTrips) {
  TempDir dir;
  const std::string queries = (fixture() / "queries.yaml").string();
  const RunResult run = run_korvane(
      {"--config", (fixture() / "quilmot.toml").string(), "simulate", (fixture() / "docs").string(),
       "--queries", queries, "--junit-out", "sub/report.xml", "--fail-on-missed", "0"},
      dir.path());
  EXPECT_EQ(run.err, "Error: Fail: missed expectations 1 > threshold 0\n");
  EXPECT_EQ(run.status, 2);
  expect_matches_golden(run.out, fixture() / "expected.txt");

  const std::string classname = "simulate:" + queries;
  const auto passed = [&](const std::string& id) {
    return "    <testcase name=\"" + id + "\" classname=\"" + classname + "\"/>\n";
  };
  const std::string opened = "\" classname=\"" + classname + "\">\n";
  EXPECT_EQ(
      read_text(dir.path() / "sub" / "report.xml"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<testsuites name=\"korvane simulate\" tests=\"7\" failures=\"4\" errors=\"0\">\n"
      "  <testsuite name=\"korvane simulate\" tests=\"7\" failures=\"4\" errors=\"0\" "
      "skipped=\"0\">\n" +
          passed("refund") + passed("shipping") + "    <testcase name=\"invoices" + opened +
          "      <failure type=\"weak\" message=\"top-1 similarity 0.31 &lt; "
          "low_sim_threshold 0.35\">query: When are invoices sent?</failure>\n"
          "    </testcase>\n" +
          passed("damaged") + "    <testcase name=\"warranty" + opened +
          "      <failure type=\"missed-expectation\" message=\"expected "
          "[&quot;warranty.md&quot;] in the top 3; best rank: none\">query: What does the "
          "warranty cover?&#10;top documents: [&quot;billing.md&quot;, &quot;notes.txt&quot;, "
          "&quot;refund.md&quot;]</failure>\n"
          "    </testcase>\n" +
          passed("parking") + "    <testcase name=\"zebra" + opened +
          "      <failure type=\"weak\" message=\"top-1 similarity 0.20 &lt; "
          "low_sim_threshold 0.35\">query: zebra</failure>\n"
          "      <failure type=\"no-match\" message=\"top-1 similarity 0.20 &lt; "
          "no_match_threshold 0.25\">query: zebra</failure>\n"
          "    </testcase>\n"
          "  </testsuite>\n"
          "</testsuites>\n");
}

// Readiness reports the same cases as simulate under its own name; without queries it has
// none to report, and says so with an empty suite.
TEST(JunitReport, ReadinessReportsTheSimulatedQueries) {
  TempDir dir;
  const std::string queries = (fixture() / "queries.yaml").string();
  const std::vector<std::string> common = {"--config", (fixture() / "quilmot.toml").string()};
  const auto run = [&](const std::string& command, const std::string& out,
                       std::vector<std::string> more) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {command, (fixture() / "docs").string(), "--junit-out", out});
    args.insert(args.end(), more.begin(), more.end());
    const RunResult result = run_korvane(args, dir.path());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    return read_text(dir.path() / out);
  };
  std::string expected = run("simulate", "s.xml", {"--queries", queries});
  for (const std::string from : {"korvane simulate", "\"simulate:"}) {
    for (auto at = expected.find(from); at != std::string::npos; at = expected.find(from, at)) {
      expected.replace(at, from.size(),
                       from == "korvane simulate" ? "korvane readiness" : "\"readiness:");
    }
  }
  EXPECT_EQ(run("readiness", "r.xml", {"--queries", queries}), expected);
  EXPECT_EQ(run("readiness", "empty.xml", {}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites name=\"korvane readiness\" tests=\"0\" failures=\"0\" errors=\"0\">\n"
            "  <testsuite name=\"korvane readiness\" tests=\"0\" failures=\"0\" errors=\"0\" "
            "skipped=\"0\">\n"
            "  </testsuite>\n"
            "</testsuites>\n");
  EXPECT_EQ(read_back(dir.path() / "empty.xml"),
            "testsuites 0 0\ntestsuite 'korvane readiness' 0 0\n");
}

TEST(JunitReport, SelfTestWritesOneCasePerCheckBeforeItFails) {
  TempDir dir;
  dir.write("docs/blank.md", "---\ntitle: only front matter\n---\n");
  dir.write("plain.txt", "refund policy\n");
  const RunResult run = run_korvane(
      {"self-test", "--docs", "docs", "--queries", "plain.txt", "--junit-out", "self.xml"},
      dir.path());
  EXPECT_EQ(run.err, "Error: Fail: self-test checks failed\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(read_back(dir.path() / "self.xml"),
            "testsuites 4 1\n"
            "testsuite 'korvane self-test' 4 1\n"
            "testcase 'documents_loaded' 'self-test:plain.txt'\n"
            "testcase 'chunks_produced' 'self-test:plain.txt'\n"
            "  Failure 'check' 'chunks=0' 'chunks=0'\n"
            "testcase 'queries_loaded' 'self-test:plain.txt'\n"
            "testcase 'expectations' 'self-test:plain.txt'\n");
}

// Ids and texts a hostile or careless query file can carry: markup, the end of a CDATA
// section, quotes and ampersands, control characters XML 1.0 cannot carry, non-ASCII text
// and a byte that is not UTF-8 (in a document name). The file must stay well-formed and keep every
// text it can.
TEST(JunitReport, HostileQueryTextsStayWellFormed) {
  TempDir dir;
  dir.write("docs/refunds.md", "Refunds are issued within ten days of the return.\n");
  // Query files must be UTF-8, file names need not be: this one reaches the top documents.
  dir.write("docs/caf\xff.md", "Refunds of a return within ten days.\n");
  dir.write("q.tsv",
            "<script>alert(1)</script>\t<b>refunds</b> & \"ten\" days\tmissing.md\n"
            "a]]>b\tthe end ]]> of a section\tmissing.md\n"
            "bell\x07id\tcontrol \x01 char\tmissing.md\n"
            "na\xc3\xafve \xe2\x9c\x93\tcaf\xc3\xa9 refunds\tmissing.md\n");
  const RunResult run =
      run_korvane({"simulate", "docs", "--queries", "q.tsv", "--junit-out", "r.xml"}, dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const std::string xml = read_text(dir.path() / "r.xml");
  for (const std::string raw : {"<script>", "<b>", "]]>", "\x07", "\x01", "\xff"}) {
    EXPECT_EQ(xml.find(raw), std::string::npos) << raw;
  }
  // The texts as read back; the weak and no-match failures only carry the query text again.
  std::string texts;
  std::istringstream lines(read_back(dir.path() / "r.xml"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("'weak'") == std::string::npos && line.find("'no-match'") == std::string::npos) {
      texts += line + "\n";
    }
  }
  const std::string missed =
      "  Failure 'missed-expectation' 'expected [\"missing.md\"] in the "
      "top 5; best rank: none' 'query: ";
  EXPECT_EQ(texts,
            "testsuites 4 10\n"
            "testsuite 'korvane simulate' 4 10\n"
            "testcase '<script>alert(1)</script>' 'simulate:q.tsv'\n" +
                missed +
                "<b>refunds</b> & \"ten\" days\\ntop documents: [\"refunds.md\", "
                "\"caf\\ufffd.md\"]'\n"
                "testcase 'a]]>b' 'simulate:q.tsv'\n" +
                missed +
                "the end ]]> of a section\\ntop documents: [\"refunds.md\", "
                "\"caf\\ufffd.md\"]'\n"
                "testcase 'bell\\ufffdid' 'simulate:q.tsv'\n" +
                missed +
                "control \\ufffd char\\ntop documents: [\"caf\\ufffd.md\", \"refunds.md\"]'\n"
                "testcase 'na\\xefve \\u2713' 'simulate:q.tsv'\n" +
                missed +
                "caf\\xe9 refunds\\ntop documents: [\"caf\\ufffd.md\", \"refunds.md\"]'\n");
}

}  // namespace
}  // namespace korvane::testing
