#include "chunker/build_corpus.hpp"

#include <utility>

#include "chunker/chunker.hpp"
#include "loader/load_documents.hpp"
#include "loader/normalize.hpp"

namespace korvane::chunker {

Corpus build_corpus(const std::filesystem::path& path, const config::Config& config) {
  Corpus corpus;
  corpus.documents = loader::load_documents(path);
  std::uint64_t counter = 0;
  for (auto& document : corpus.documents) {
    document.text = loader::normalize_text(document.text);
    std::vector<Chunk> chunks = chunk_document(document, config, counter);
    for (auto& chunk : chunks) corpus.chunks.push_back(std::move(chunk));
  }
  return corpus;
}

}  // namespace korvane::chunker
