#pragma once

#include <string>
#include <vector>

#include "chunker/chunk.hpp"
#include "config/config.hpp"
#include "embeddings/embedder.hpp"

namespace korvane::embeddings {

struct ChunkVector {
  std::string chunk_id;
  Vector vector;
};

// Vectors of all chunks through the on-disk cache: cache hits first, then newly embedded
// chunks, each group in corpus order. That order is the tie-break of every ranking.
std::vector<ChunkVector> embed_chunks(const std::vector<chunker::Chunk>& chunks,
                                      Embedder& embedder, const config::Config& config);

}  // namespace korvane::embeddings
