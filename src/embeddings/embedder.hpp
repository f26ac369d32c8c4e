#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "config/config.hpp"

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

// The embedder the configuration selects.
std::unique_ptr<Embedder> build_embedder(const config::Config& config);

}  // namespace korvane::embeddings
