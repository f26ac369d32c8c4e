// The chunker over any normalised text, with chunk size and overlap from the first bytes.

#include "chunker/chunker.hpp"
#include "core/text.hpp"
#include "fuzz_input.hpp"
#include "loader/normalize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  korvane::config::Config config;
  config.chunk_size = 1 + data[0] % 64;
  config.chunk_overlap = data[1] % config.chunk_size;
  const std::string_view text = korvane::fuzz::as_text(data + 2, size - 2);
  if (!korvane::core::is_valid_utf8(text)) return 0;
  korvane::loader::Document document;
  document.id = "doc.md";
  document.text = korvane::loader::normalize_text(text);
  std::uint64_t counter = 0;
  korvane::chunker::chunk_document(document, config, counter);
  return 0;
}
