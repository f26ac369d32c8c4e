/*
 * Hashes a sequence of byte pieces through one OpenSSL context that the object owns and each
 * digest() call initialises again, so calls on one object must not overlap; to_hex() turns the
 * result into text.
 */
#include "embeddings/sha256.hpp"

#include <openssl/evp.h>

#include <new>

#include "core/error.hpp"

namespace korvane::embeddings {

namespace {

// Fetched once per process; freed never (it lives as long as the program).
const EVP_MD* sha256_md() {
  // Initialised once even when first calls run concurrently; a failed fetch stays null, so later
  // calls throw too.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw core::Error("SHA-256 is not available");
  return md;
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) throw std::bad_alloc();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

Digest Sha256::digest(std::initializer_list<std::string_view> parts) {
  Digest out{};
  unsigned int length = 0;
  bool ok = EVP_DigestInit_ex2(ctx_, sha256_md(), nullptr) == 1;
  for (std::string_view part : parts) {
    ok = ok && EVP_DigestUpdate(ctx_, part.data(), part.size()) == 1;
  }
  ok = ok && EVP_DigestFinal_ex(ctx_, out.data(), &length) == 1;
  if (!ok || length != out.size()) throw core::Error("SHA-256 digest failed");
  return out;
}

std::string to_hex(const Digest& digest) {
  static constexpr char k_digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    // High four bits first: 0xa5 gives 'a', then '5'.
    hex.push_back(k_digits[byte >> 4]);
    hex.push_back(k_digits[byte & 0x0f]);
  }
  return hex;
}

}  // namespace korvane::embeddings
