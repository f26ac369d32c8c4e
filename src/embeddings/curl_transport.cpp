#include "embeddings/curl_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstddef>

#include "core/interrupt.hpp"

namespace korvane::embeddings {

namespace {

CURL* as_curl(void* handle) { return static_cast<CURL*>(handle); }

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Ends a transfer under way once SIGINT or SIGTERM is noted: libcurl asks at least once a
// second, so an interrupted run does not wait for a slow server.
int abort_when_interrupted(void* /*user*/, curl_off_t /*download_total*/, curl_off_t /*downloaded*/,
                           curl_off_t /*upload_total*/, curl_off_t /*uploaded*/) {
  return core::interrupt_signal() != 0 ? 1 : 0;
}

// Owns the header list of one request; the list holds the key, so it lives no longer than
// the request.
class Headers {
 public:
  void add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) throw TransportError("out of memory building request headers");
    list_ = grown;
  }
  curl_slist* get() const { return list_; }
  ~Headers() { curl_slist_free_all(list_); }

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace

CurlTransport::CurlTransport(std::uint64_t timeout_ms) : timeout_ms_(timeout_ms) {
  handle_ = curl_easy_init();
  if (handle_ == nullptr) throw core::Error("libcurl could not be initialised");
}

CurlTransport::~CurlTransport() { curl_easy_cleanup(as_curl(handle_)); }

HttpResponse CurlTransport::post_json(const std::string& url, const std::string& bearer_token,
                                      const std::string& body) {
  CURL* curl = as_curl(handle_);
  curl_easy_reset(curl);

  Headers headers;
  headers.add("Authorization: Bearer " + bearer_token);
  headers.add("Content-Type: application/json");
  // No "Expect: 100-continue" round trip before larger bodies.
  headers.add("Expect:");

  HttpResponse response;
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Only web addresses: the base URL comes from a configuration file.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::min<std::uint64_t>(timeout_ms_, LONG_MAX)));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_interrupted);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(curl);
  // The handle must not keep pointers to this call's locals.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) {
    throw TransportError(error_text[0] != '\0' ? std::string(error_text)
                                               : std::string(curl_easy_strerror(code)));
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace korvane::embeddings
