# -DKORVANE_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer.
option(KORVANE_SANITIZE "Build with ASan and UBSan" OFF)
if(KORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# -DKORVANE_FUZZ=ON (clang only) instruments everything for libFuzzer, with both sanitizers;
# the harnesses of fuzz/ then link the fuzzer's own main.
option(KORVANE_FUZZ "Build the libFuzzer harnesses (clang)" OFF)
if(KORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORVANE_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# -DKORVANE_TSAN=ON builds everything with ThreadSanitizer (`make tsan`).
option(KORVANE_TSAN "Build with ThreadSanitizer" OFF)
if(KORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
