// The layering of src/ as ARCHITECTURE.md states it: every #include of every source file is
// checked against the "Depends on" and "Libraries" of its folder's line.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// What one line of ARCHITECTURE.md allows.
struct Allowed {
  // Names without the trailing slash, as they appear before the first "/" of an #include.
  std::set<std::string> folders;
  // Names as ARCHITECTURE.md writes them, which must match the keys of k_library_headers.
  std::set<std::string> libraries;
};

// The parsed rules that the checks below compare the real includes with.
struct Layering {
  std::map<std::string, Allowed> units;  // "core", "retrieval", ... and "main.cpp"
  std::set<std::string> command_files;   // extra folders open to <name>_command files
};

// Where each library named in ARCHITECTURE.md keeps its headers.
const std::map<std::string, std::vector<std::string>> k_library_headers = {
    {"CLI11", {"CLI/"}},
    {"fmt", {"fmt/"}},
    {"ICU", {"unicode/"}},
    {"toml++", {"toml++/"}},
    {"yaml-cpp", {"yaml-cpp/"}},
    {"PCRE2", {"pcre2.h"}},
    {"OpenSSL", {"openssl/"}},
    {"simdjson", {"simdjson.h"}},
    {"nlohmann_json", {"nlohmann/"}},
    {"libcurl", {"curl/"}},
    {"date", {"date/"}},
    {"libcsv", {"csv.h"}},
    {"oneTBB", {"tbb/", "oneapi/"}},
    {"cpp-httplib", {"httplib.h"}},
};

// POSIX and C library headers, open to every file like the C++ standard library.
const std::vector<std::string> k_system_headers = {
    "sys/",    "fcntl.h",  "unistd.h", "spawn.h", "signal.h",  "poll.h",  "dirent.h",
    "errno.h", "stdlib.h", "string.h", "time.h",  "pthread.h", "malloc.h"};

// A file that cannot be opened reads as empty. For ARCHITECTURE.md that means no units, and every
// source file is then reported as having no line.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The backticked words of `text`, without a trailing "/".
std::set<std::string> quoted_names(const std::string& text) {
  std::set<std::string> names;
  // The name is matched as short as possible so that the optional slash stays outside the group:
  // `cli/` and `cli` both give "cli".
  static const std::regex name("`([^`]+?)/?`");
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// The text after `label` up to the next ". " or the end of the line.
std::string clause(const std::string& line, const std::string& label) {
  const std::size_t start = line.find(label);
  // A missing label gives an empty clause, which permits nothing.
  if (start == std::string::npos) return {};
  const std::size_t from = start + label.size();
  // A dot ends the clause only when a blank follows. In "Depends on: `core`. Libraries: fmt." the
  // first clause is "`core`"; the second runs to the end of the line and loses its final dot
  // below.
  const std::size_t end = line.find(". ", from);
  std::string text = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Reads the document line by line and skips lines of any other form. A folder without a readable
// line therefore has no entry, which violations reports.
Layering parse_layering(const std::string& markdown) {
  Layering layering;
  // A unit is lower-case letters and underscores with a slash, or main.cpp, followed by a blank, a
  // long dash and a blank. Other spellings do not match.
  static const std::regex unit_line(R"(^- `([a-z_]+/|main\.cpp)` — (.*)$)");
  std::istringstream lines(markdown);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, unit_line)) {
      std::string unit = match[1];
      if (unit.back() == '/') unit.pop_back();
      const std::string rest = match[2];
      Allowed allowed;
      // Only backticked names count, so "nothing" yields an empty set.
      allowed.folders = quoted_names(clause(rest, "Depends on: "));
      // Libraries are written without backticks, so they are split at commas instead, and "
      // yaml-cpp" loses its leading blank.
      std::istringstream libraries(clause(rest, "Libraries: "));
      for (std::string library; std::getline(libraries, library, ',');) {
        library.erase(0, library.find_first_not_of(' '));
        if (!library.empty()) allowed.libraries.insert(library);
      }
      layering.units[unit] = allowed;
    } else if (line.starts_with("- Command files")) {
      // Taken from the "Depends on" clause alone; names quoted earlier in the line grant nothing.
      layering.command_files = quoted_names(clause(line, "Depends on: "));
    }
  }
  return layering;
}

// A library with a header folder is listed as "fmt/", one with a single header by its full name,
// so one prefix test serves both.
bool starts_with_any(const std::string& header, const std::vector<std::string>& prefixes) {
  for (const std::string& prefix : prefixes) {
    if (header.starts_with(prefix)) return true;
  }
  return false;
}

// One #include line: its header and whether it was written in quotes (one of ours).
struct Include {
  bool ours;
  std::string header;
};

std::vector<Include> includes_of(const std::string& source) {
  // Only white space may come before the "#", so an include behind "//" is not counted, while "  #
  // include" is.
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> found;
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, include)) found.push_back({match[1] == "\"", match[2]});
  }
  return found;
}

// Every include of `source` that its place in the tree may not make, one message each.
// `file` is the path below src/ ("retrieval/scoring.cpp").
std::vector<std::string> violations(const Layering& layering, const std::string& file,
                                    const std::string& source) {
  std::vector<std::string> found;
  const std::size_t slash = file.find('/');
  // A file directly in src/ is its own unit, which is how main.cpp gets its own rules.
  const std::string unit = slash == std::string::npos ? file : file.substr(0, slash);
  const auto rules = layering.units.find(unit);
  // Without rules there is nothing to compare with, so this one message stands for the file and
  // its includes are not examined.
  if (rules == layering.units.end()) return {file + ": no line in ARCHITECTURE.md"};
  const std::string name = fs::path(file).stem().string();
  // Judged by the name without extension, so the header and the source of a command get the same
  // extra folders.
  const bool command_file = name.ends_with("_command");

  for (const auto& [ours, header] : includes_of(source)) {
    const std::string where = file + " includes " + header;
    if (ours) {
      const std::size_t cut = header.find('/');
      // A quoted header without a folder, such as "harness.hpp", gets an empty name here and is
      // reported as not a folder of src/. main.cpp is refused as well, being a unit but no folder.
      const std::string folder = cut == std::string::npos ? "" : header.substr(0, cut);
      if (!layering.units.contains(folder) || folder == "main.cpp") {
        found.push_back(where + ": not a folder of src/");
      } else if (folder != unit && !rules->second.folders.contains(folder) &&
                 !(command_file && layering.command_files.contains(folder))) {
        found.push_back(where + ": " + unit + " may not depend on " + folder);
      }
      continue;
    }
    bool known = false;
    for (const auto& [library, prefixes] : k_library_headers) {
      if (!starts_with_any(header, prefixes)) continue;
      known = true;
      if (!rules->second.libraries.contains(library)) {
        found.push_back(where + ": " + unit + " may not use " + library);
      }
    }
    // C++ standard headers such as <vector> have neither a dot nor a slash. What is left must be a
    // listed system header or a listed library, so a new dependency fails until it is named above.
    const bool standard = header.find_first_of("./") == std::string::npos;
    if (!known && !standard && !starts_with_any(header, k_system_headers)) {
      found.push_back(where + ": unknown library (name it in the layering test)");
    }
  }
  return found;
}

// The folders of src/ and the outside libraries that the includes of `source` reach.
struct Reached {
  std::set<std::string> folders;
  std::set<std::string> libraries;
};

// Collects without judging, for the test that looks for unused permissions. Quoted headers without
// a folder are passed over here, as violations already reports them.
Reached reached_by(const std::string& source) {
  Reached reached;
  for (const auto& [ours, header] : includes_of(source)) {
    if (ours) {
      const std::size_t cut = header.find('/');
      if (cut != std::string::npos) reached.folders.insert(header.substr(0, cut));
      continue;
    }
    for (const auto& [library, prefixes] : k_library_headers) {
      if (starts_with_any(header, prefixes)) reached.libraries.insert(library);
    }
  }
  return reached;
}

// The project's root folder, given by the build as a macro; ARCHITECTURE.md and src/ are looked up
// below it.
const fs::path k_source_dir = KORVANE_SOURCE_DIR;

TEST(Layering, EveryIncludeInSrcFollowsArchitectureMd) {
  const Layering layering = parse_layering(read_text(k_source_dir / "ARCHITECTURE.md"));
  const fs::path src = k_source_dir / "src";
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".hpp" && extension != ".in") continue;
    ++files;
    // generic_string writes "/" on every platform, which is where violations splits the path.
    const std::string file = fs::relative(entry.path(), src).generic_string();
    for (const std::string& violation : violations(layering, file, read_text(entry.path()))) {
      // Does not stop the test, so one run lists every wrong include.
      ADD_FAILURE() << violation;
    }
  }
  // Without this the test would pass when no source file was found at all.
  EXPECT_GT(files, 0U);
}

TEST(Layering, ArchitectureMdHasALineForEveryFolderAndNoOther) {
  const Layering layering = parse_layering(read_text(k_source_dir / "ARCHITECTURE.md"));
  // main.cpp is put in by hand because the loop collects directories only.
  std::set<std::string> folders{"main.cpp"};
  for (const auto& entry : fs::directory_iterator(k_source_dir / "src")) {
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  }
  std::set<std::string> described;
  for (const auto& [unit, allowed] : layering.units) {
    described.insert(unit);
    for (const std::string& folder : allowed.folders) {
      // A misspelt folder in a permission would otherwise go unnoticed here, as it matches no
      // include.
      EXPECT_TRUE(folders.contains(folder)) << unit << " names " << folder;
    }
    for (const std::string& library : allowed.libraries) {
      EXPECT_TRUE(k_library_headers.contains(library)) << unit << " names " << library;
    }
  }
  // Comparing whole sets catches both a folder without a line and a line whose folder is gone.
  EXPECT_EQ(described, folders);
  // Fixes the exception for command files to `cli`; widening it means changing this test too.
  EXPECT_EQ(layering.command_files, std::set<std::string>{"cli"});
}

// A permission that no include uses is stale: it would let the first wrong-way include of
// that kind in unnoticed.
TEST(Layering, EveryPermissionInArchitectureMdIsUsed) {
  const Layering layering = parse_layering(read_text(k_source_dir / "ARCHITECTURE.md"));
  const fs::path src = k_source_dir / "src";
  std::map<std::string, Reached> by_unit;
  Reached by_command_files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".hpp" && extension != ".in") continue;
    const std::string file = fs::relative(entry.path(), src).generic_string();
    // For main.cpp find gives npos, so the unit is the whole name.
    const std::string unit = file.substr(0, file.find('/'));
    const Reached reached = reached_by(read_text(entry.path()));
    Reached& into =
        entry.path().stem().string().ends_with("_command") ? by_command_files : by_unit[unit];
    // A command file's other includes count for its folder too.
    for (Reached* target : {&into, &by_unit[unit]}) {
      // For an ordinary file both targets are the same object, and inserting into a set twice
      // changes nothing. For a command file they differ, so a library that only a command uses
      // still counts as used by its folder.
      target->folders.insert(reached.folders.begin(), reached.folders.end());
      target->libraries.insert(reached.libraries.begin(), reached.libraries.end());
    }
  }
  for (const auto& [unit, allowed] : layering.units) {
    for (const std::string& folder : allowed.folders) {
      // The operator[] makes an empty entry for a unit without source files, so each of its
      // permissions is reported as unused.
      EXPECT_TRUE(by_unit[unit].folders.contains(folder))
          << unit << " may depend on " << folder << ", but none of its files includes it";
    }
    for (const std::string& library : allowed.libraries) {
      EXPECT_TRUE(by_unit[unit].libraries.contains(library))
          << unit << " may use " << library << ", but none of its files includes it";
    }
  }
  for (const std::string& folder : layering.command_files) {
    EXPECT_TRUE(by_command_files.folders.contains(folder))
        << "command files may include " << folder << ", but none does";
  }
}

// The checker itself, on a small made-up architecture.
TEST(Layering, WrongWayIncludesAreCaught) {
  // The text holds the cases that parsing could trip over: a dot inside "v1.2", "nothing" in place
  // of names, lines without libraries, and `cli/` quoted before the clause that counts.
  const Layering layering = parse_layering(
      "- `main.cpp` — entry. Depends on: `driver`.\n"
      "- `core/` — helpers. Depends on: nothing. Libraries: fmt.\n"
      "- `cli/` — parsing. Depends on: `core`. Libraries: CLI11.\n"
      "- `retrieval/` — ranking, v1.2 of it. Depends on: `core`. Libraries: fmt, yaml-cpp.\n"
      "- `driver/` — dispatch. Depends on: `core`, `cli`, `retrieval`.\n"
      "- Command files (`<name>_command`) — may include `cli/`. Depends on: `cli`.\n");
  // Each case is one include in a file of the given path; no such file has to exist, since
  // violations works on text. The expected violation is a part of the message, not all of it.
  const struct {
    std::string file;
    std::string include;
    std::string violation;  // empty: allowed
  } cases[] = {
      {"core/text.cpp", "#include \"core/text.hpp\"", ""},
      {"core/text.cpp", "#include <vector>", ""},
      {"core/fs.cpp", "#include <sys/stat.h>", ""},
      {"core/text.cpp", "  #  include <fmt/format.h>", ""},
      {"core/text.cpp", "#include \"retrieval/scoring.hpp\"", "core may not depend on retrieval"},
      {"retrieval/scoring.cpp", "#include \"cli/cli.hpp\"", "retrieval may not depend on cli"},
      {"retrieval/simulate_command.hpp", "#include \"cli/cli.hpp\"", ""},
      {"retrieval/simulate_command.cpp", "#include \"driver/run.hpp\"",
       "retrieval may not depend on driver"},
      {"retrieval/query_files.cpp", "#include <yaml-cpp/yaml.h>", ""},
      {"core/json.cpp", "#include <CLI/CLI.hpp>", "core may not use CLI11"},
      {"driver/run.cpp", "#include <toml++/toml.h>", "driver may not use toml++"},
      {"core/text.cpp", "#include <boost/regex.hpp>", "unknown library"},
      {"core/text.cpp", "#include \"harness.hpp\"", "not a folder of src/"},
      {"main.cpp", "#include \"driver/run.hpp\"", ""},
      {"main.cpp", "#include \"core/error.hpp\"", "main.cpp may not depend on core"},
      {"model/run.cpp", "#include <vector>", "no line in ARCHITECTURE.md"},
      {"core/text.cpp", "// #include \"retrieval/scoring.hpp\"", ""},
  };
  for (const auto& c : cases) {
    const auto found = violations(layering, c.file, c.include + "\n");
    if (c.violation.empty()) {
      // The message is built only when the expectation fails, and then `found` has an element for
      // front() to return.
      EXPECT_TRUE(found.empty()) << c.file << ": " << c.include << " -> " << found.front();
    } else {
      // ASSERT rather than EXPECT, because the next line reads found[0]. Exactly one message is
      // expected, so a doubled report fails as well.
      ASSERT_EQ(found.size(), 1U) << c.file << ": " << c.include;
      EXPECT_NE(found[0].find(c.violation), std::string::npos) << found[0];
    }
  }
}

}  // namespace
}  // namespace korvane::testing
