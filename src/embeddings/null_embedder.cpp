/*
 * Turns a text into counts of its white-space tokens: a token's SHA-256 digest picks one of dim
 * slots, and a memo table spares digesting a repeated token. Lookups write to the memo, so two
 * threads must not share an embedder; clone_for_thread gives another with the same dimension and
 * an empty memo.
 */
#include "embeddings/null_embedder.hpp"

#include "core/text.hpp"

namespace korvane::embeddings {

// The memo holds results after the modulo, so dim must be nonzero and settled before the first
// lookup.
std::uint64_t NullEmbedder::bucket(std::string_view token) {
  const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(token));
  // Masking replaces a modulo because the size is a power of two: 1024, then doubled by grow.
  const std::size_t mask = table_.size() - 1;
  std::size_t at = hash & mask;
  for (;; at = (at + 1) & mask) {
    const Entry& entry = table_[at];
    if (entry.length == UINT32_MAX) break;
    if (entry.hash == hash && entry.length == token.size() &&
        std::string_view(arena_).substr(entry.offset, entry.length) == token) {
      return entry.bucket;
    }
  }
  const Digest digest = sha_.digest({token});
  std::uint64_t value = 0;
  // Byte 0 ends up lowest: a digest starting 01 02 and six zero bytes gives 513, and 513 % 64 is
  // bucket 1.
  for (int i = 7; i >= 0; --i) value = (value << 8) | digest[static_cast<std::size_t>(i)];
  const std::uint64_t result = value % dim;
  // Memoised while offsets, lengths and buckets fit the compact entries.
  const std::uint64_t end = arena_.size() + token.size();
  if (end < UINT32_MAX && result < UINT32_MAX) {
    // The probe above stopped at this empty slot.
    table_[at] = {hash, static_cast<std::uint32_t>(arena_.size()),
                  static_cast<std::uint32_t>(token.size()), static_cast<std::uint32_t>(result)};
    arena_.append(token);
    if (++used_ * 2 > table_.size()) grow();
  }
  return result;
}

// Doubles the table, keeping it at most half full so that probes stay short.
void NullEmbedder::grow() {
  std::vector<Entry> old(table_.size() * 2);
  old.swap(table_);
  const std::size_t mask = table_.size() - 1;
  for (const Entry& entry : old) {
    if (entry.length == UINT32_MAX) continue;
    std::size_t at = entry.hash & mask;
    while (table_[at].length != UINT32_MAX) at = (at + 1) & mask;
    table_[at] = entry;
  }
}

std::unique_ptr<Embedder> NullEmbedder::clone_for_thread() const {
  auto clone = std::make_unique<NullEmbedder>();
  clone->dim = dim;
  return clone;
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
