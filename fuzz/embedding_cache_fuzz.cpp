// The embedding cache reader: a cache or a core::Error, nothing else.

#include "core/error.hpp"
#include "embeddings/embedding_cache.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    korvane::embeddings::load_cache(korvane::fuzz::as_file(data, size, "embeddings.json"));
  } catch (const korvane::core::Error&) {
  }
  return 0;
}
