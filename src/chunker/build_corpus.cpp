/*
 * Loads the documents under a path, normalises their text and cuts them into chunks, in two stages
 * that can also be called separately. Both stages run in parallel, and each task writes only to
 * its own documents or its own range of the result, so document order holds without locking. Chunk
 * numbers depend on all earlier documents, so they are settled only once every block's size is
 * known.
 */
#include "chunker/build_corpus.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "chunker/chunker.hpp"
#include "core/parallel.hpp"
#include "loader/load_documents.hpp"
#include "loader/normalize.hpp"

namespace korvane::chunker {

Corpus build_corpus(const std::filesystem::path& path, const config::Config& config) {
  Corpus corpus;
  corpus.documents = load_normalized_documents(path);
  corpus.chunks = chunk_documents(corpus.documents, config);
  return corpus;
}

std::vector<loader::Document> load_normalized_documents(const std::filesystem::path& path) {
  std::vector<loader::Document> documents = loader::load_documents(path);
  core::parallel_for(documents.size(), [&](std::size_t i) {
    documents[i].text = loader::normalize_text(documents[i].text);
  });
  return documents;
}

std::vector<Chunk> chunk_documents(const std::vector<loader::Document>& documents,
                                   const config::Config& config) {
  // Each block of documents is chunked with its own running number from 0; the blocks after
  // the first then renumber their chunks from where the blocks before them ended.
  std::vector<std::vector<Chunk>> blocks = core::map_blocks<std::vector<Chunk>>(
      documents.size(), 16, [&](std::size_t begin, std::size_t end) {
        std::vector<Chunk> block;
        std::uint64_t counter = 0;
        for (std::size_t i = begin; i < end; ++i) {
          std::vector<Chunk> pieces = chunk_document(documents[i], config, counter);
          for (auto& piece : pieces) {
            // The index is into the whole list, not the block, so it stays right when blocks are
            // joined.
            piece.lines.document = i;
            block.push_back(std::move(piece));
          }
        }
        return block;
      });
  if (blocks.size() == 1) return std::move(blocks.front());

  std::vector<std::uint64_t> offsets(blocks.size(), 0);
  std::size_t total = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // Blocks of 5, 0 and 3 chunks get offsets 0, 5 and 5, so the third block's "#0" becomes "#5".
    offsets[b] = total;
    total += blocks[b].size();
  }
  std::vector<Chunk> chunks(total);
  core::parallel_for(blocks.size(), [&](std::size_t b) {
    std::uint64_t number = offsets[b];
    for (Chunk& chunk : blocks[b]) {
      if (offsets[b] != 0) chunk.id = chunk.doc_id + "#" + std::to_string(number);
      chunks[number++] = std::move(chunk);
    }
    // Swapping frees the emptied block's storage at once, which clear() would not.
    std::vector<Chunk>().swap(blocks[b]);
  });
  return chunks;
}

}  // namespace korvane::chunker
