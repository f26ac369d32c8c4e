#pragma once

namespace korvane::driver {

// Parses the command line, resolves the configuration and runs one subcommand. Throws the
// error that ends the run; returns the status of a parse that ended early (help, usage).
int run(int argc, const char* const* argv);

// Calls run, prints a failure once as "Error: {msg}" on stderr, and returns the exit status.
int run_with_exit_code(int argc, const char* const* argv);

}  // namespace korvane::driver
