/*
 * Passes the command line to the driver; its result becomes the exit status.
 */
#include "driver/run.hpp"

int main(int argc, char** argv) { return korvane::driver::run_with_exit_code(argc, argv); }
