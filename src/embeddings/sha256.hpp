#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace korvane::embeddings {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256 through OpenSSL EVP. The digest algorithm is fetched once per process and the
// context is reused across calls, because embedding hashes every token of a corpus.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Digest of the concatenation of `parts`, nothing between them.
  Digest digest(std::initializer_list<std::string_view> parts);

 private:
  evp_md_ctx_st* ctx_;
};

// 64 lower-case hexadecimal digits.
std::string to_hex(const Digest& digest);

}  // namespace korvane::embeddings
