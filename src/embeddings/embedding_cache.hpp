#pragma once

#include <cstdint>
#include <filesystem>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chunker/chunk.hpp"
#include "config/config.hpp"
#include "embeddings/embedder.hpp"

namespace korvane::embeddings {

struct ChunkVector {
  std::string chunk_id;
  Vector vector;
};

// The on-disk cache, in memory for one or more embed_chunks calls.
struct EmbeddingCache {
  std::filesystem::path path;
  std::unordered_map<std::string, Vector> entries;
  bool dirty = false;
};

// <cache_dir>/embeddings.json
std::filesystem::path cache_file_path(const config::Config& config);
// "null" for the null embedder, else the configured model.
std::string model_tag(const config::Config& config);
// SHA-256 of text bytes, the dimension as 8 little-endian bytes and the model tag, in hex.
std::string cache_key(std::string_view text, std::uint64_t dimension, std::string_view model_tag);

// Reads the cache file; a missing file is an empty cache.
EmbeddingCache load_cache(const std::filesystem::path& path);
// Writes the entries to a temporary file of this process beside the cache file
// (embeddings.tmp.XXXXXX, locked while written), flushes it to disk and renames it over the
// file, so concurrent or killed runs leave a complete cache. Temporary files of runs that
// died are removed on the way.
void persist_cache(EmbeddingCache& cache);

// The vectors of texts, in their order: in parallel blocks, each through its own clone of
// the embedder, when the embedder has clones; else in one batch.
std::vector<Vector> embed_texts(std::span<const std::string_view> texts, Embedder& embedder);

// Chunk vectors embedded apart from the cache, which is only read: the key of every chunk and
// the vectors of the chunks the cache lacked, in chunk order.
struct PreparedVectors {
  std::vector<std::string> keys;     // one per chunk
  std::vector<std::size_t> missing;  // chunks absent from the cache, ascending
  std::vector<Vector> vectors;       // for `missing`, in order (fewer if the embedder gave fewer)
};

// A cache that several chunkings of the same documents embed through at once, as a search
// over chunkings does: each prepares its vectors while the others do, which only reads the
// cache, and they commit one after another, each exactly as embed_chunks would have at its
// turn (the file included).
class SharedCache {
 public:
  explicit SharedCache(EmbeddingCache cache) : cache_(std::move(cache)) {}

  // The chunks' keys and the vectors of the chunks the cache lacks, alongside other prepares
  // and commits. An embedding that fails part-way keeps what it received, as embed_chunks
  // does, before its error goes on.
  PreparedVectors prepare(const std::vector<chunker::Chunk>& chunks, Embedder& embedder,
                          const config::Config& config);
  // What embed_chunks gives through this cache: hits and misses decided against the cache as
  // it is now (entries are only ever added), the misses added in chunk order and the file
  // written when it changed. One commit at a time; prepares may go on meanwhile.
  std::vector<ChunkVector> commit(const std::vector<chunker::Chunk>& chunks,
                                  PreparedVectors prepared);
  // Frees the entries, once nothing will prepare or commit again.
  void release() { cache_ = EmbeddingCache(); }

 private:
  EmbeddingCache cache_;
  std::shared_mutex lock_;  // a commit adds its misses while other chunkings look keys up
};

// Vectors of all chunks through the on-disk cache: cache hits first, then newly embedded
// chunks, each group in corpus order. That order is the tie-break of every ranking.
std::vector<ChunkVector> embed_chunks(const std::vector<chunker::Chunk>& chunks, Embedder& embedder,
                                      const config::Config& config);
// The same through a cache already in memory, which gains the new vectors and is written
// when it changed: the file then holds what a fresh load would have given. An embedding that
// fails part-way keeps what it received (keep_received_vectors) before its error goes on.
std::vector<ChunkVector> embed_chunks(const std::vector<chunker::Chunk>& chunks, Embedder& embedder,
                                      const config::Config& config, EmbeddingCache& cache);

}  // namespace korvane::embeddings
