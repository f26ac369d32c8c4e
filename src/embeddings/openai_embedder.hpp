#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embeddings/embedder.hpp"
#include "embeddings/http_transport.hpp"

namespace korvane::embeddings {

// How the waits between attempts are spent; tests record them instead of sleeping.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Blocks the calling thread, and stops early once SIGINT or SIGTERM is noted.
void sleep_for(std::chrono::milliseconds wait);

// Makes the HTTP client of one request worker; each keeps its connection open between its
// requests.
using TransportFactory = std::function<std::unique_ptr<HttpTransport>()>;

// Vectors from a remote service speaking the OpenAI embeddings protocol: texts go in batches,
// one POST each to <base_url>/embeddings, up to `max_concurrent_requests` at a time; rate
// limits, server errors and transport failures are retried with a linear back-off. Hosted
// services and local embedding servers alike.
class OpenAIEmbedder final : public Embedder {
 public:
  static constexpr std::uint64_t k_dimension = 1536;
  static constexpr std::size_t k_batch_limit = 64;
  static constexpr std::uint64_t k_batch_token_limit = 2000;

  // `progress`, when not null, gets a status line rewritten in place during each call.
  OpenAIEmbedder(std::string api_key, std::string model, std::string base_url,
                 TransportFactory make_client, std::uint64_t max_retries,
                 std::uint64_t retry_backoff_ms, std::size_t max_concurrent_requests = 1,
                 Sleeper sleep = sleep_for, std::FILE* progress = nullptr);
  ~OpenAIEmbedder() override;

  // The vectors of every batch in batch order, whatever the order the answers came in. The
  // first batch in that order that fails ends the call with its error, as sending the batches
  // one by one would; no request starts after a batch that fails, and none after SIGINT or
  // SIGTERM (the error "interrupted"). Either way the error is a PartialEmbeddingError with
  // every vector received.
  std::vector<Vector> embed_batch(std::span<const std::string_view> texts) override;
  std::uint64_t dimension() const override { return k_dimension; }

 private:
  struct Call;
  // Takes batches in order until none is left or the call must stop.
  void work(Call& call, HttpTransport& client);
  // One batch with its retries: its vectors, or none when the call stopped before it was done.
  std::optional<std::vector<Vector>> send_batch(Call& call, std::size_t batch,
                                                HttpTransport& client);
  // `text` with every occurrence of the key replaced, raw or JSON-escaped.
  std::string scrub(std::string text) const;

  // The key is never shown: no accessor, and every message this class forms is scrubbed of
  // it.
  std::string api_key_;
  std::string model_;
  std::string base_url_;
  TransportFactory make_client_;
  std::vector<std::unique_ptr<HttpTransport>> clients_;  // one per worker, kept between calls
  std::uint64_t max_retries_;
  std::uint64_t retry_backoff_ms_;
  std::size_t max_concurrent_requests_;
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
