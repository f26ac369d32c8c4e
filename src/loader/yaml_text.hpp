#pragma once

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <string_view>

namespace korvane::loader {

// The one document of `yaml` (valid UTF-8), read as YAML defines and yaml-cpp does not: a
// lone CR is a line break; the escapes \N, \_, \L and \P of double-quoted scalars are the
// characters they name, in UTF-8; a mapping that repeats a key, a second document and a
// character outside YAML's set (a C0 control but TAB, LF and CR anywhere; DEL, a C1 control
// but NEL, U+FFFE or U+FFFF outside quoted scalars) are errors. A leading byte-order mark is
// dropped. Throws YAML::Exception when the text is not such a document.
YAML::Node load_yaml(std::string_view yaml);

// The events of the same document handed to `handler`, with every check of load_yaml but no
// nodes built: for a large file of a known shape. The handler meets the events before the
// checks that need all of them, so a result it built counts only once this returns true;
// false, with nothing read, for a text whose escapes load_yaml respells (read it with
// load_yaml then).
bool read_yaml_events(std::string_view yaml, YAML::EventHandler& handler);

}  // namespace korvane::loader
