// The three query-file formats: YAML by extension, and the same bytes as a .txt file, which
// is tried as YAML and then read as plain or tab-separated lines.

#include "core/error.hpp"
#include "fuzz_input.hpp"
#include "retrieval/query_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const char* name : {"queries.yaml", "queries.txt"}) {
    try {
      korvane::retrieval::load_queries({}, korvane::fuzz::as_file(data, size, name));
    } catch (const korvane::core::Error&) {
    }
  }
  return 0;
}
