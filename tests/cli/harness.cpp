#include "harness.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace korvane::testing {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RunResult run_korvane(const std::vector<std::string>& args, const fs::path& cwd,
                      const std::vector<std::string>& env) {
  std::vector<std::string> argv{KORVANE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, cwd, env);
}

RunResult run_in_bash(const std::string& script, const fs::path& cwd,
                      const std::vector<std::string>& env) {
  std::vector<std::string> with_binary = env;
  with_binary.emplace_back("KORVANE=" KORVANE_BINARY);
  return run_program({"/bin/bash", "-c", script}, cwd, with_binary);
}

RunResult run_program(const std::vector<std::string>& args, const fs::path& cwd,
                      const std::vector<std::string>& env) {
  TempDir capture;
  const fs::path out_file = capture.path() / "stdout";
  const fs::path err_file = capture.path() / "stderr";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);

  std::vector<std::string> argv_text = args;
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // A variable `env` sets replaces the inherited one: the first of two would win.
  const auto set_here = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    return name == "OPENAI_API_KEY=" ||
           std::any_of(env.begin(), env.end(),
                       [&](const std::string& own) { return own.rfind(name, 0) == 0; });
  };
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!set_here(*e)) env_text.emplace_back(*e);
  }
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawn_error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) throw std::runtime_error("cannot start " + args.front());

  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  RunResult result;
  result.out = read_text(out_file);
  result.err = read_text(err_file);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return result;
}

fs::path fixtures_dir() { return KORVANE_FIXTURES_DIR; }
fs::path source_dir() { return KORVANE_SOURCE_DIR; }

}  // namespace korvane::testing
