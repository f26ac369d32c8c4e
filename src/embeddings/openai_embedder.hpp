#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embeddings/embedder.hpp"
#include "embeddings/http_transport.hpp"
#include "embeddings/progress_line.hpp"

namespace korvane::embeddings {

// How the waits between attempts are spent; tests record them instead of sleeping.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Blocks the calling thread.
void sleep_for(std::chrono::milliseconds wait);

// Vectors from a remote service speaking the OpenAI embeddings protocol: texts go in batches,
// one POST each to <base_url>/embeddings; rate limits, server errors and transport failures
// are retried with a linear back-off. Hosted services and local embedding servers alike.
class OpenAIEmbedder final : public Embedder {
 public:
  static constexpr std::uint64_t k_dimension = 1536;
  static constexpr std::size_t k_batch_limit = 64;
  static constexpr std::uint64_t k_batch_token_limit = 2000;

  // `progress`, when not null, gets a status line rewritten in place during each call.
  OpenAIEmbedder(std::string api_key, std::string model, std::string base_url,
                 std::unique_ptr<HttpTransport> client, std::uint64_t max_retries,
                 std::uint64_t retry_backoff_ms, Sleeper sleep = sleep_for,
                 std::FILE* progress = nullptr);

  // All or nothing: the first batch that fails ends the call with its error.
  std::vector<Vector> embed_batch(std::span<const std::string_view> texts) override;
  std::uint64_t dimension() const override { return k_dimension; }

 private:
  struct Counters {
    std::size_t embedded = 0;
    std::size_t total = 0;
    std::size_t requests = 0;
    std::size_t retries = 0;
  };
  // One batch with its retries; appends its vectors to `out`.
  void send_batch(std::span<const std::string_view> texts, const std::string& endpoint,
                  Counters& counters, ProgressLine& progress, std::vector<Vector>& out);
  // `text` with every occurrence of the key replaced.
  std::string scrub(std::string text) const;

  // The key is never shown: no accessor, and every message this class forms is scrubbed of
  // it.
  std::string api_key_;
  std::string model_;
  std::string base_url_;
  std::unique_ptr<HttpTransport> client_;
  std::uint64_t max_retries_;
  std::uint64_t retry_backoff_ms_;
  Sleeper sleep_;
  std::FILE* progress_;
};

// <base_url without trailing slashes>/embeddings
std::string embeddings_endpoint(std::string_view base_url);
// ceil(words * 1.33) in single precision.
std::uint64_t token_estimate(std::string_view text);
// Sizes of the request batches the texts are cut into, in order.
std::vector<std::size_t> plan_batches(std::span<const std::string_view> texts);
// {"model":...,"input":[...]}, compact.
std::string request_body(std::string_view model, std::span<const std::string_view> texts);
// The vectors of a response body, in item order; throws "parsing openai embedding response".
std::vector<Vector> parse_embedding_response(const std::string& body);

}  // namespace korvane::embeddings
