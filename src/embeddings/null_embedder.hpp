#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "embeddings/embedder.hpp"
#include "embeddings/sha256.hpp"

namespace korvane::embeddings {

// Deterministic offline embedder: each white-space token adds 1.0 at the bucket given by the
// first 8 bytes of its SHA-256 digest, read little-endian, modulo the dimension.
class NullEmbedder final : public Embedder {
 public:
  std::vector<Vector> embed_batch(std::span<const std::string_view> texts) override;
  std::uint64_t dimension() const override { return dim; }

  // Bucket of one token (memoised: corpora repeat their words a lot).
  std::uint64_t bucket(std::string_view token);

  std::uint64_t dim = 64;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  Sha256 sha_;
  std::unordered_map<std::string, std::uint64_t, Hash, std::equal_to<>> buckets_;
};

}  // namespace korvane::embeddings
