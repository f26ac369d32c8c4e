#pragma once

#include <string>

#include "core/error.hpp"

namespace korvane::embeddings {

// A response with an HTTP status, whatever the status.
struct HttpResponse {
  long status = 0;
  std::string body;
};

// No HTTP status at all: connection, TLS, timeout or an invalid URL. The message is the
// client's own text.
class TransportError : public core::Error {
 public:
  using core::Error::Error;
};

// One blocking JSON POST with a bearer token. The remote embedder talks only to this, so
// tests can answer without a network.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends `body` as application/json with "Authorization: Bearer <bearer_token>"; throws
  // TransportError when no response arrives.
  virtual HttpResponse post_json(const std::string& url, const std::string& bearer_token,
                                 const std::string& body) = 0;
};

}  // namespace korvane::embeddings
