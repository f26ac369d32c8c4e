// The remote embedder's reading of an HTTP response body: vectors or a core::Error, nothing
// else. The body comes from whatever answers at the configured URL.

#include <string>

#include "core/error.hpp"
#include "embeddings/openai_embedder.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    korvane::embeddings::parse_embedding_response(std::string(korvane::fuzz::as_text(data, size)));
  } catch (const korvane::core::Error&) {
  }
  return 0;
}
