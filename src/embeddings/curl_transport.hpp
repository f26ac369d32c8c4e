#pragma once

#include <cstdint>
#include <memory>

#include "embeddings/http_transport.hpp"

namespace korvane::embeddings {

// HttpTransport over libcurl. One handle is kept so that the requests of a run share a
// connection; each request has the total timeout given at construction.
class CurlTransport final : public HttpTransport {
 public:
  // Throws the client's own error when libcurl cannot start.
  explicit CurlTransport(std::uint64_t timeout_ms);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  HttpResponse post_json(const std::string& url, const std::string& bearer_token,
                         const std::string& body) override;

 private:
  void* handle_ = nullptr;  // CURL*, kept out of the header
  std::uint64_t timeout_ms_;
};

}  // namespace korvane::embeddings
