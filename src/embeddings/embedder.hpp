#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "core/error.hpp"

namespace korvane::embeddings {

using Vector = std::vector<float>;

// Turns texts into vectors. Created once per command run by build_embedder.
class Embedder {
 public:
  virtual ~Embedder() = default;
  // One vector per text, in the order of the texts.
  virtual std::vector<Vector> embed_batch(std::span<const std::string_view> texts) = 0;
  // Length of the vectors produced; mixed into cache keys.
  virtual std::uint64_t dimension() const = 0;
  // A new embedder giving exactly the same vectors, for another thread to use at the same
  // time; none when texts must be embedded one batch at a time (requests to a server).
  virtual std::unique_ptr<Embedder> clone_for_thread() const { return nullptr; }
};

// An embedding that ended part-way (a failed request, an interrupt): the error as the user
// sees it, message and exit status, with the vectors that had arrived by then, each with the
// place of its text, so that what was paid for can be kept.
class PartialEmbeddingError : public core::Error {
 public:
  PartialEmbeddingError(const core::Error& error,
                        std::vector<std::pair<std::size_t, Vector>> received)
      : core::Error(error.what(), error.code()), received_(std::move(received)) {}
  const std::vector<std::pair<std::size_t, Vector>>& received() const { return received_; }

 private:
  std::vector<std::pair<std::size_t, Vector>> received_;
};

// The embedder the configuration selects.
std::unique_ptr<Embedder> build_embedder(const config::Config& config);

}  // namespace korvane::embeddings
