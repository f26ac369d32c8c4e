# Warnings as errors for our own code only; third-party headers are included as SYSTEM.
# -Wno-psabi: the score formula passes vectors of eight float lanes by value to inline
# templates; the note that such calls would differ between builds with and without AVX is
# about calls across object files, which korvane never makes with them.
add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wno-psabi -Werror)
