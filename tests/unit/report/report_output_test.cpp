/*
 * Checks how the common report becomes JSON and where report files end up. The first two tests
 * compare serialised text in full; the others write through a set of output options into a
 * temporary directory and read the files back. An explicit output path takes precedence over the
 * artifacts directory, JSON and HTML are routed separately, and with neither route set nothing is
 * written.
 */
#include "report/report_output.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace korvane::report {
namespace {

namespace fs = std::filesystem;

class ReportOutputTest : public ::testing::Test {
 protected:
  // Binary mode keeps line endings as they are, so comparisons see the exact bytes written.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  korvane::testing::TempDir temp_;
  // Must stay below temp_: members are initialised in declaration order, and this one reads the
  // path from it.
  const fs::path dir_ = temp_.path();
};

TEST_F(ReportOutputTest, CommonReportLeavesAbsentSectionsOut) {
  CommonReport report;
  report.command = "chunks";
  report.documents = 2;
  report.chunks = 3;
  // The finding has no data, yet its "data" key is still expected, as an empty object.
  report.findings.push_back({report::Severity::Low, "TINY_CHUNK", "1 chunks below", {}});
  core::JsonObject stats;
  stats.add("avg_tokens", 1.0F);
  report.chunk_stats = stats;
  // Passes, fails and expectations were not set, so their keys are missing altogether and not
  // written as null or 0. The tool version is spelled out here and must follow a version change.
  EXPECT_EQ(core::to_json_pretty(to_json(report)),
            "{\n"
            "  \"meta\": {\n"
            "    \"schema_version\": \"1\",\n"
            "    \"tool_version\": \"0.1.3\",\n"
            "    \"command\": \"chunks\"\n"
            "  },\n"
            "  \"documents\": 2,\n"
            "  \"chunks\": 3,\n"
            "  \"findings\": [\n"
            "    {\n"
            "      \"severity\": \"Low\",\n"
            "      \"code\": \"TINY_CHUNK\",\n"
            "      \"message\": \"1 chunks below\",\n"
            "      \"data\": {}\n"
            "    }\n"
            "  ],\n"
            "  \"chunk_stats\": {\n"
            "    \"avg_tokens\": 1.0\n"
            "  }\n"
            "}");
}

TEST_F(ReportOutputTest, SimulateShapeKeepsEmptyExpectationsAndDropsEmptyRetrievals) {
  CommonReport report;
  report.command = "simulate";
  // A zero that was set differs from a value that was not: both counts must appear as 0, and the
  // empty array below as [].
  report.passes = 0;
  report.fails = 0;
  report.expectations = core::JsonArray{};
  const std::string json = core::to_json_compact(to_json(report));
  EXPECT_EQ(json,
            R"({"meta":{"schema_version":"1","tool_version":"0.1.3","command":"simulate"},)"
            R"("documents":0,"chunks":0,"passes":0,"fails":0,"findings":[],"expectations":[]})");
}

TEST_F(ReportOutputTest, JsonOutWinsOverArtifactsDirAndCreatesParents) {
  OutputOptions outputs;
  // Neither "deep" nor "er" exists yet, so the write has to create both before the file.
  outputs.json_out = dir_ / "deep" / "er" / "out.json";
  outputs.artifacts_dir = dir_ / "arts";
  write_report_json(outputs, "chunks.json", core::JsonObject{});
  EXPECT_EQ(read(*outputs.json_out), "{}");
  EXPECT_FALSE(fs::exists(dir_ / "arts" / "chunks.json"));
}

TEST_F(ReportOutputTest, ArtifactsDirGetsTheDefaultNames) {
  OutputOptions outputs;
  outputs.artifacts_dir = dir_ / "arts";
  outputs.json_out = dir_ / "explain-out.json";
  write_report_json(outputs, "explain.json", core::JsonArray{});
  write_report_html(outputs, "explain.html", "<p>");
  // The HTML follows its own option: without --html-out it lands in the artifacts dir.
  EXPECT_EQ(read(dir_ / "explain-out.json"), "[]");
  EXPECT_EQ(read(dir_ / "arts" / "explain.html"), "<p>");
}

TEST_F(ReportOutputTest, NothingIsWrittenWithoutARoute) {
  write_report_json(OutputOptions{}, "chunks.json", core::JsonObject{});
  write_report_html(OutputOptions{}, "compare.html", "x");
  // The fixture's directory starts empty and must stay so, which would show a default file name
  // being used there by mistake.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ReportOutputTest, WriteFailureCarriesTheSystemMessageOnly) {
  // A regular file where a directory must go fails even for root.
  std::ofstream(dir_ / "plain") << "x";
  OutputOptions outputs;
  outputs.json_out = dir_ / "plain" / "out.json";
  // Caught by hand because the message matters too: it must be the bare system text, without the
  // path.
  try {
    write_report_json(outputs, "chunks.json", core::JsonObject{});
    // Without this line a write that threw nothing would let the test pass.
    FAIL() << "expected an error";
  } catch (const core::Error& error) {
    EXPECT_STREQ(error.what(), "Not a directory");
  }
  outputs.json_out = dir_;  // a directory cannot be written as a file
  EXPECT_THROW(write_report_json(outputs, "chunks.json", core::JsonObject{}), core::Error);
}

}  // namespace
}  // namespace korvane::report
