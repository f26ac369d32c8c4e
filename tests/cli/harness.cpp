/*
 * Starts programs with posix_spawn and collects their output and the way they ended. run_korvane()
 * and run_in_bash() only build an argument list for run_program(), which spawns the child with its
 * output going to files, waits for it and then reads the files back. TerminalRun uses the same
 * spawn() but puts standard error on a pseudo-terminal, which has to be read while the child is
 * still running. Its order of use is construction, then wait_for() and send() as needed, then
 * finish() once.
 */
#include "harness.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace korvane::testing {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as written, which exact comparisons rely on. A file that cannot be
// opened throws with its path, so it is not mistaken for an empty one.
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
  // `env` is copied because the variable has to be added to it; the two adjacent literals below
  // join at compile time into one "KORVANE=path" entry.
  std::vector<std::string> with_binary = env;
  with_binary.emplace_back("KORVANE=" KORVANE_BINARY);
  return run_program({"/bin/bash", "-c", script}, cwd, with_binary);
}

namespace {

// Starts args[0] in `cwd` with standard input from /dev/null, standard output to `out_file`
// and standard error to `err_file`, opened with `err_flags`; the environment as run_korvane's.
pid_t spawn(const std::vector<std::string>& args, const fs::path& cwd,
            const std::vector<std::string>& env, const fs::path& out_file, const fs::path& err_file,
            int err_flags) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they were added, so the directory changes
  // first and a relative path in a later one would be resolved inside `cwd`.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), err_flags, 0644);

  // posix_spawn wants pointers to mutable characters, hence the copy. The pointers are taken once
  // the strings are all in place, since growing the vector afterwards could move them.
  std::vector<std::string> argv_text = args;
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // A variable `env` sets replaces the inherited one: the first of two would win.
  const auto set_here = [&](const std::string& entry) {
    // The name keeps its '=', so an own entry "PATH=/x" replaces "PATH=/bin" but leaves
    // "PATH_INFO=y" alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    // The inherited key is dropped whether or not `env` sets one. A key in `env` still arrives,
    // because those entries are appended below without this filter.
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
  // posix_spawn returns the error number itself and does not search PATH, so args[0] must be a
  // path. The actions are destroyed before the check so that the throw does not leak them.
  const int spawn_error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) throw std::runtime_error("cannot start " + args.front());
  return pid;
}

// Exit code 2 gives status 2 and signal 0; death by SIGKILL gives status -1 and signal 9. The exit
// code has a meaning only when WIFEXITED holds.
void set_status(int wait_status, RunResult& result) {
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
}

}  // namespace

// Output goes to files and not to pipes: a pipe could fill up and block the child while this
// process sits in waitpid. The files live in a directory of their own, so tests that inspect `cwd`
// do not find them there.
RunResult run_program(const std::vector<std::string>& args, const fs::path& cwd,
                      const std::vector<std::string>& env) {
  TempDir capture;
  const fs::path out_file = capture.path() / "stdout";
  const fs::path err_file = capture.path() / "stderr";
  const pid_t pid = spawn(args, cwd, env, out_file, err_file, O_WRONLY | O_CREAT | O_TRUNC);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  RunResult result;
  set_status(wait_status, result);
  result.out = read_text(out_file);
  result.err = read_text(err_file);
  return result;
}

TerminalRun::TerminalRun(const std::vector<std::string>& args, const fs::path& cwd,
                         const std::vector<std::string>& env) {
  // The terminal's other end can be opened only after grantpt and unlockpt. O_NOCTTY keeps the
  // terminal from becoming the controlling one of the test process.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  ::fcntl(master_, F_SETFL, O_NONBLOCK);
  // Held open here too: a terminal whose last other end closes may drop what is still on its
  // way to this end, the very last bytes a run writes.
  slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
  std::vector<std::string> argv{KORVANE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, cwd, env, capture_.path() / "stdout", ::ptsname(master_), O_RDWR | O_NOCTTY);
}

TerminalRun::~TerminalRun() {
  // Still positive only if finish() has not reaped the child, for example when an assertion left
  // the test early. The wait after the kill keeps a zombie from staying behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

// Relies on the descriptor being non-blocking: with nothing to read, read() fails at once and the
// loop ends. Only an interrupted read is tried again.
void TerminalRun::drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      received_.append(buffer, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

bool TerminalRun::wait_for(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    drain();
    // Searches everything received so far, so a text split over two reads is found, and one that
    // came before the call returns true at once.
    if (received_.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// For use before finish(), which sets pid_ to -1; kill() takes that value as every process it may
// signal.
void TerminalRun::send(int signal) const { ::kill(pid_, signal); }

RunResult TerminalRun::finish() {
  RunResult result;
  // Drain while waiting: a run that writes more than the terminal's buffer would block.
  for (;;) {
    drain();
    int wait_status = 0;
    // WNOHANG returns 0 while the child runs, which lets the loop go back to draining.
    const pid_t done = ::waitpid(pid_, &wait_status, WNOHANG);
    if (done == pid_) {
      set_status(wait_status, result);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The child is reaped and its number may be reused, so the destructor must not signal it.
  pid_ = -1;
  // The terminal hands over its input a little later: wait until nothing more comes.
  for (std::size_t before = received_.size() + 1; before != received_.size();) {
    before = received_.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    drain();
  }
  result.err = received_;
  result.out = read_text(capture_.path() / "stdout");
  return result;
}

// Splits at each erase, so n erases give n + 1 pieces: "a", erase, "b", erase becomes {"a", "b",
// ""}.
std::vector<std::string> pieces_between_erases(const std::string& terminal) {
  const std::string erase = "\r\033[K";
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at = terminal.find(erase); at != std::string::npos;
       at = terminal.find(erase, start)) {
    pieces.push_back(terminal.substr(start, at - start));
    start = at + erase.size();
  }
  pieces.push_back(terminal.substr(start));
  return pieces;
}

fs::path fixtures_dir() { return KORVANE_FIXTURES_DIR; }
fs::path source_dir() { return KORVANE_SOURCE_DIR; }

}  // namespace korvane::testing
