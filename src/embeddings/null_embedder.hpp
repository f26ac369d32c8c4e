#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "embeddings/embedder.hpp"
#include "embeddings/sha256.hpp"

namespace korvane::embeddings {

// Deterministic offline embedder: each white-space token adds 1.0 at the bucket given by the
// first 8 bytes of its SHA-256 digest, read little-endian, modulo the dimension.
class NullEmbedder final : public Embedder {
 public:
  std::vector<Vector> embed_batch(std::span<const std::string_view> texts) override;
  std::uint64_t dimension() const override { return dim; }
  // The memo is the clone's own: it only saves work, never changes a bucket.
  std::unique_ptr<Embedder> clone_for_thread() const override;

  // Bucket of one token (memoised: corpora repeat their words a lot).
  std::uint64_t bucket(std::string_view token);

  std::uint64_t dim = 64;

 private:
  // The memo is an open-addressing table over one byte arena: a node-based map spent most of
  // a large corpus's embedding time chasing pointers.
  struct Entry {
    std::uint32_t hash = 0;             // low bits of the token's hash
    std::uint32_t offset = 0;           // in arena_
    std::uint32_t length = UINT32_MAX;  // UINT32_MAX: empty
    std::uint32_t bucket = 0;
  };
  void grow();

  Sha256 sha_;
  std::string arena_;
  std::vector<Entry> table_ = std::vector<Entry>(1024);
  std::size_t used_ = 0;
};

}  // namespace korvane::embeddings
