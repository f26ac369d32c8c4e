#pragma once

#include <yaml-cpp/yaml.h>

#include <string>
#include <string_view>

namespace korvane::loader {

// The text to hand yaml-cpp so that it reads `yaml` (valid UTF-8) as YAML defines: a lone CR
// becomes a line break, and the escapes \N, \_, \L and \P of double-quoted scalars, which
// yaml-cpp decodes to single bytes that are not UTF-8, are spelled as the \u escapes of the
// same characters. A leading byte-order mark is dropped, as yaml-cpp would drop it.
std::string mend_yaml(std::string_view yaml);

// The first document of `yaml` (valid UTF-8), read from mend_yaml's text. Throws
// YAML::Exception when it is not YAML.
YAML::Node load_yaml(std::string_view yaml);

}  // namespace korvane::loader
