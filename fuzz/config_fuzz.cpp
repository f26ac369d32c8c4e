// The configuration file: a Config or a core::Error, nothing else.

#include "config/config.hpp"
#include "core/error.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    korvane::config::load_config(korvane::fuzz::as_file(data, size, "quilmot.toml"));
  } catch (const korvane::core::Error&) {
  }
  return 0;
}
