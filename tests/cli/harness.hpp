#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace korvane::testing {

// What one run of the korvane binary produced.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs the built korvane binary with `args` in `cwd`, with the environment of the tests
// (minus OPENAI_API_KEY unless `env` adds it as "NAME=value").
RunResult run_korvane(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      const std::vector<std::string>& env = {});

// Runs `script` with bash in `cwd`, with $KORVANE naming the built binary, for what needs a
// shell (process substitution, limits); the environment as run_korvane's.
RunResult run_in_bash(const std::string& script, const std::filesystem::path& cwd,
                      const std::vector<std::string>& env = {});

// Runs the program args[0] (a path) with the rest of `args`, as run_korvane does.
RunResult run_program(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      const std::vector<std::string>& env = {});

std::string read_text(const std::filesystem::path& file);

// Paths of the source tree, for fixtures and the bundled examples.
std::filesystem::path fixtures_dir();
std::filesystem::path source_dir();

}  // namespace korvane::testing
