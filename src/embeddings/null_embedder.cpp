#include "embeddings/null_embedder.hpp"

#include "core/text.hpp"

namespace korvane::embeddings {

std::uint64_t NullEmbedder::bucket(std::string_view token) {
  if (auto found = buckets_.find(token); found != buckets_.end()) return found->second;
  const Digest digest = sha_.digest({token});
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | digest[static_cast<std::size_t>(i)];
  const std::uint64_t result = value % dim;
  buckets_.emplace(std::string(token), result);
  return result;
}

std::vector<Vector> NullEmbedder::embed_batch(std::span<const std::string_view> texts) {
  std::vector<Vector> vectors;
  vectors.reserve(texts.size());
  for (std::string_view text : texts) {
    Vector vector(dim, 0.0F);
    for (std::string_view token : core::split_white_space(text)) vector[bucket(token)] += 1.0F;
    vectors.push_back(std::move(vector));
  }
  return vectors;
}

}  // namespace korvane::embeddings
