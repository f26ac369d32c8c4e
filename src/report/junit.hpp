#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/report_output.hpp"

namespace korvane::report {

// A test result as CI systems read it from JUnit XML.
struct JunitFailure {
  std::string type;     // which kind of failure, e.g. "missed-expectation"
  std::string message;  // one line
  std::string text;     // the details, as the element's content
};

struct JunitCase {
  std::string name;
  std::string classname;
  std::vector<JunitFailure> failures;  // none: the case passed
};

struct JunitSuite {
  std::string name;
  std::vector<JunitCase> cases;
};

// `text` made safe for XML 1.0 content and attribute values. Characters XML 1.0 cannot carry
// even as references (most C0 controls, U+FFFE, U+FFFF, surrogates) and bytes that are not
// UTF-8 become U+FFFD; tab, line feed and carriage return are written as references so that
// attribute-value and line-end normalization keep them. ">" is always escaped, so "]]>"
// never appears.
std::string xml_escaped(std::string_view text);

// The suite as a JUnit XML document: <testsuites> around one <testsuite>, whose `failures`
// counts <failure> elements (a case may carry several).
std::string to_junit_xml(const JunitSuite& suite);

// Writes the suite to --junit-out, when given.
void write_report_junit(const OutputOptions& outputs, const JunitSuite& suite);

}  // namespace korvane::report
