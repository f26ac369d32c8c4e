// Front matter and its metadata, as the document loader reads them: any text splits, any
// YAML block yields metadata or none, and the body gives the title or none.

#include "core/text.hpp"
#include "fuzz_input.hpp"
#include "loader/front_matter.hpp"
#include "loader/load_documents.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = korvane::fuzz::as_text(data, size);
  if (korvane::core::is_valid_utf8(text)) {
    korvane::loader::title_of(korvane::loader::split_front_matter(text).body);
  }
  korvane::loader::parse_metadata(std::string(text));
  return 0;
}
