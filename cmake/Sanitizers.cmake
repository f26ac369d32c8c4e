# -DKORVANE_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer.
option(KORVANE_SANITIZE "Build with ASan and UBSan" OFF)
if(KORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# -DKORVANE_TSAN=ON builds everything with ThreadSanitizer (`make tsan`).
option(KORVANE_TSAN "Build with ThreadSanitizer" OFF)
if(KORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
