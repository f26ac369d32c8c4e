#include "embeddings/embedder.hpp"

#include <cstdlib>
#include <variant>

#include "core/error.hpp"
#include "core/text.hpp"
#include "embeddings/null_embedder.hpp"

namespace korvane::embeddings {

namespace {

// The key from the environment; absent or not valid UTF-8 counts as not set.
void require_api_key() {
  const char* key = std::getenv("OPENAI_API_KEY");
  if (key == nullptr || !core::is_valid_utf8(key)) {
    const auto cause = std::make_exception_ptr(core::Error("environment variable not found"));
    throw core::Error("OPENAI_API_KEY not set for openai embedder", core::k_exit_failure, cause);
  }
}

}  // namespace

std::unique_ptr<Embedder> build_embedder(const config::Config& config) {
  if (std::holds_alternative<config::NullEmbedderConfig>(config.embedder)) {
    return std::make_unique<NullEmbedder>();
  }
  require_api_key();
  throw core::Error("openai embedder is not implemented yet");
}

}  // namespace korvane::embeddings
