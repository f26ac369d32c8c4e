#include "chunker/build_corpus.hpp"

#include <utility>

#include "chunker/chunker.hpp"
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
  for (auto& document : documents) document.text = loader::normalize_text(document.text);
  return documents;
}

std::vector<Chunk> chunk_documents(const std::vector<loader::Document>& documents,
                                   const config::Config& config) {
  std::vector<Chunk> chunks;
  std::uint64_t counter = 0;
  for (const auto& document : documents) {
    std::vector<Chunk> pieces = chunk_document(document, config, counter);
    for (auto& piece : pieces) chunks.push_back(std::move(piece));
  }
  return chunks;
}

}  // namespace korvane::chunker
