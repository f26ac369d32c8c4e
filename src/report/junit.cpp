/*
 * Serializes a JunitSuite to XML and writes it to the requested path. to_junit_xml takes its
 * totals from the suite before writing the cases, because they stand in the opening tags. Names,
 * types, messages and details pass through xml_escaped, which uses xml_char to replace what XML
 * cannot hold.
 */
#include "report/junit.hpp"

#include <fmt/format.h>

#include "core/fs.hpp"
#include "core/text.hpp"

namespace korvane::report {

namespace {

bool xml_char(char32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  return cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
}

// Counts failures, not failed cases: three cases of which one has two failures give tests 3 and
// failures 2.
std::size_t failure_count(const JunitSuite& suite) {
  std::size_t count = 0;
  for (const JunitCase& testcase : suite.cases) count += testcase.failures.size();
  return count;
}

}  // namespace

std::string xml_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The loop has no increment because next_code_point moves pos past what it decodes.
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = core::next_code_point(text, pos);  // bytes that are not UTF-8: U+FFFD
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      // Escaping alone cannot help here, since a reference to a forbidden character is just as
      // invalid, so it is replaced.
      default: core::append_utf8(out, xml_char(cp) ? cp : U'\uFFFD');
    }
  }
  return out;
}

std::string to_junit_xml(const JunitSuite& suite) {
  const std::size_t tests = suite.cases.size();
  const std::size_t failures = failure_count(suite);
  const std::string name = xml_escaped(suite.name);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += fmt::format("<testsuites name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"0\">\n", name,
                     tests, failures);
  out += fmt::format(
      "  <testsuite name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"0\" skipped=\"0\">\n", name,
      tests, failures);
  for (const JunitCase& testcase : suite.cases) {
    out += fmt::format("    <testcase name=\"{}\" classname=\"{}\"", xml_escaped(testcase.name),
                       xml_escaped(testcase.classname));
    // A passed case is a self-closed element, so the loop must skip the closing tag written below.
    if (testcase.failures.empty()) {
      out += "/>\n";
      continue;
    }
    out += ">\n";
    for (const JunitFailure& failure : testcase.failures) {
      out += fmt::format("      <failure type=\"{}\" message=\"{}\">{}</failure>\n",
                         xml_escaped(failure.type), xml_escaped(failure.message),
                         xml_escaped(failure.text));
    }
    out += "    </testcase>\n";
  }
  out += "  </testsuite>\n</testsuites>\n";
  return out;
}

void write_report_junit(const OutputOptions& outputs, const JunitSuite& suite) {
  // Only junit_out counts here; an artifacts directory alone produces no JUnit file.
  if (!outputs.junit_out) return;
  core::create_parent_directories(*outputs.junit_out);
  core::write_file(*outputs.junit_out, to_junit_xml(suite));
}

}  // namespace korvane::report
