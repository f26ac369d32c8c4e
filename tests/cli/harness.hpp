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
  int status = -1;  // the exit status; -1 when a signal ended it
  int signal = 0;   // the signal that ended it, if one did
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

// korvane running with its standard error on a new pseudo-terminal, as a person at a terminal
// sees it (the terminal turns "\n" into "\r\n"); its standard output goes to a file.
class TerminalRun {
 public:
  TerminalRun(const std::vector<std::string>& args, const std::filesystem::path& cwd,
              const std::vector<std::string>& env = {});
  ~TerminalRun();
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Waits until the terminal has received `text` (or a minute has passed); false if not.
  bool wait_for(const std::string& text);
  void send(int signal) const;
  // Waits for the end: the terminal's bytes as `err`, standard output as `out`.
  RunResult finish();

 private:
  void drain();
  TempDir capture_;
  int master_ = -1;
  int slave_ = -1;
  int pid_ = -1;
  std::string received_;
};

// The pieces of terminal output between the erasures of a status line ("\r\033[K"): what
// came before the first, each text drawn, and what followed the last ("" when the line was
// left erased).
std::vector<std::string> pieces_between_erases(const std::string& terminal);

std::string read_text(const std::filesystem::path& file);

// Paths of the source tree, for fixtures and the bundled examples.
std::filesystem::path fixtures_dir();
std::filesystem::path source_dir();

}  // namespace korvane::testing
