/*
 * Builds the embedder that the configuration's variant selects. The null embedder needs no key and
 * no network client; the OpenAI one first requires its key from the environment, so a missing key
 * fails here, before any request.
 */
#include "embeddings/embedder.hpp"

#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "core/error.hpp"
#include "core/progress.hpp"
#include "core/text.hpp"
#include "embeddings/curl_transport.hpp"
#include "embeddings/null_embedder.hpp"
#include "embeddings/openai_embedder.hpp"

namespace korvane::embeddings {

namespace {

// The key from the environment; absent or not valid UTF-8 counts as not set. An empty value
// is a key like any other.
std::string require_api_key() {
  const char* key = std::getenv("OPENAI_API_KEY");
  // The null test must come first, as the pointer is read by the check after it.
  if (key == nullptr || !core::is_valid_utf8(key)) {
    const auto cause = std::make_exception_ptr(core::Error("environment variable not found"));
    throw core::Error("OPENAI_API_KEY not set for openai embedder", core::k_exit_failure, cause);
  }
  return key;
}

}  // namespace

std::unique_ptr<Embedder> build_embedder(const config::Config& config) {
  if (std::holds_alternative<config::NullEmbedderConfig>(config.embedder)) {
    return std::make_unique<NullEmbedder>();
  }
  const auto& openai = std::get<config::OpenAIEmbedderConfig>(config.embedder);
  std::string api_key = require_api_key();
  const std::uint64_t timeout_ms = config.request_timeout_ms;
  // A factory rather than one client: each call gives a new transport with its own libcurl handle,
  // which two threads must not use at once. The timeout is captured by value, so the factory does
  // not depend on config staying alive.
  auto make_client = [timeout_ms] { return std::make_unique<CurlTransport>(timeout_ms); };
  return std::make_unique<OpenAIEmbedder>(
      std::move(api_key), openai.model, openai.base_url, make_client, config.max_retries,
      config.retry_backoff_ms, config.max_concurrent_requests, sleep_for, core::terminal_stderr());
}

}  // namespace korvane::embeddings
