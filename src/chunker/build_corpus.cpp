#include "chunker/build_corpus.hpp"

#include <new>
#include <string>
#include <utility>

#include "chunker/chunker.hpp"
#include "core/error.hpp"
#include "loader/load_documents.hpp"
#include "loader/normalize.hpp"

namespace korvane::chunker {

namespace {

std::string document_context(const loader::Document& document) {
  return "reading document " + document.path.string();
}

}  // namespace

Corpus build_corpus(const std::filesystem::path& path, const config::Config& config) {
  Corpus corpus;
  corpus.documents = load_normalized_documents(path);
  corpus.chunks = chunk_documents(corpus.documents, config);
  return corpus;
}

std::vector<loader::Document> load_normalized_documents(const std::filesystem::path& path) {
  std::vector<loader::Document> documents = loader::load_documents(path);
  for (auto& document : documents) {
    // Only memory can run out here; the message names the document that took it.
    core::with_context(document_context(document),
                       [&] { document.text = loader::normalize_text(document.text); });
  }
  return documents;
}

std::vector<Chunk> chunk_documents(const std::vector<loader::Document>& documents,
                                   const config::Config& config) {
  std::vector<Chunk> chunks;
  std::uint64_t counter = 0;
  for (const auto& document : documents) {
    std::vector<Chunk> pieces;
    try {
      pieces = chunk_document(document, config, counter);
    } catch (const std::bad_alloc&) {
      throw core::Error(document_context(document), core::k_exit_failure, std::current_exception());
    }
    for (auto& piece : pieces) chunks.push_back(std::move(piece));
  }
  return chunks;
}

}  // namespace korvane::chunker
