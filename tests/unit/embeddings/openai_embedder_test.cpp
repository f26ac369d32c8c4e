#include "embeddings/openai_embedder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace korvane::embeddings {
namespace {

using std::chrono::milliseconds;

// One scripted reply: a response, or a transport failure with this text.
struct Reply {
  long status = 200;
  std::string body;
  std::optional<std::string> transport_error;
};

struct Request {
  std::string url;
  std::string token;
  std::string body;
};

// Answers from a script and records what it was sent; a reply for each batch left out of
// the script is a well-formed response with one vector per input text.
class FakeTransport : public HttpTransport {
 public:
  FakeTransport(std::deque<Reply>& script, std::vector<Request>& requests, std::mutex& mutex)
      : script_(script), requests_(requests), mutex_(mutex) {}

  HttpResponse post_json(const std::string& url, const std::string& bearer_token,
                         const std::string& body) override {
    const std::lock_guard lock(mutex_);
    requests_.push_back({url, bearer_token, body});
    if (script_.empty()) return {200, vectors_for(body)};
    Reply reply = script_.front();
    script_.pop_front();
    if (reply.transport_error) throw TransportError(*reply.transport_error);
    return {reply.status, reply.body};
  }

  // One vector [i] per text of the request.
  static std::string vectors_for(const std::string& request) {
    std::size_t texts = 0;
    // Every text of the tests is a plain word list, so quotes count the strings.
    for (char c : request) texts += c == '"' ? 1 : 0;
    texts = texts / 2 - 3;  // minus "model", its value and "input"
    std::string body = R"({"object":"list","data":[)";
    for (std::size_t i = 0; i < texts; ++i) {
      body +=
          (i ? "," : "") + std::string(R"({"index":0,"embedding":[)") + std::to_string(i) + "]}";
    }
    return body + R"(],"usage":{"total_tokens":1}})";
  }

 private:
  std::deque<Reply>& script_;
  std::vector<Request>& requests_;
  std::mutex& mutex_;
};

// An embedder over a scripted fake, its waits recorded instead of slept.
struct Harness {
  std::deque<Reply> script;
  std::vector<Request> requests;
  std::vector<long long> waits;  // in milliseconds
  std::string key = "sk-test-key";
  std::uint64_t max_retries = 3;
  std::string base_url = "http://embed.test/v1";
  std::FILE* progress = nullptr;
  std::mutex mutex;  // the fakes of concurrent requests share the script

  OpenAIEmbedder embedder() {
    return OpenAIEmbedder(
        key, "text-embedding-3-small", base_url,
        [this] { return std::make_unique<FakeTransport>(script, requests, mutex); }, max_retries,
        300, 1,
        [this](milliseconds wait) {
          const std::lock_guard lock(mutex);
          waits.push_back(wait.count());
        },
        progress);
  }

  std::vector<Vector> embed(const std::vector<std::string_view>& texts) {
    return embedder().embed_batch(texts);
  }

  std::string error(const std::vector<std::string_view>& texts) {
    try {
      embed(texts);
    } catch (const core::Error& error) {
      return error.what();
    }
    return "no error";
  }
};

std::string words(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += i ? " w" : "w";
  return text;
}

TEST(OpenAIBatching, TokenEstimatesAndBatchCuts) {
  EXPECT_EQ(token_estimate(""), 0U);
  EXPECT_EQ(token_estimate("one"), 2U);
  EXPECT_EQ(token_estimate(" \t a\u3000b  "), 3U);  // 2.66 rounds up
  EXPECT_EQ(token_estimate(words(400)), 532U);
  EXPECT_EQ(token_estimate(words(1504)), 2001U);  // 2000.32 in single precision

  const std::string w400 = words(400);
  const std::string w1504 = words(1504);
  struct Case {
    std::vector<std::string_view> texts;
    std::vector<std::size_t> sizes;
  };
  const std::vector<Case> cases = {
      {std::vector<std::string_view>(130, "short text"), {64, 64, 2}},
      {std::vector<std::string_view>(64, "a"), {64}},
      // 1596 estimated tokens before the fourth text, 2128 after it.
      {std::vector<std::string_view>(5, w400), {4, 1}},
      // A text beyond the limit travels alone; the one after it starts a new batch.
      {{w1504, "a", "b"}, {1, 2}},
      {{"a", w1504, "b"}, {2, 1}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_batches(c.texts), c.sizes) << c.texts.size() << " texts";
  }
}

TEST(OpenAIRequest, EndpointBodyAndHeaders) {
  for (std::string base : {"http://h:1/v1", "http://h:1/v1/", "http://h:1/v1///"}) {
    EXPECT_EQ(embeddings_endpoint(base), "http://h:1/v1/embeddings") << base;
  }
  const std::vector<std::string_view> texts = {"a \"quoted\" word", "zw\u200bsp"};
  EXPECT_EQ(request_body("m-1", texts),
            "{\"model\":\"m-1\",\"input\":[\"a \\\"quoted\\\" word\",\"zw\u200bsp\"]}");

  Harness h;
  h.base_url = "http://embed.test/v1//";
  const std::vector<Vector> vectors = h.embed({"alpha", "beta"});
  ASSERT_EQ(h.requests.size(), 1U);
  EXPECT_EQ(h.requests[0].url, "http://embed.test/v1/embeddings");
  EXPECT_EQ(h.requests[0].token, "sk-test-key");
  EXPECT_EQ(h.requests[0].body, R"({"model":"text-embedding-3-small","input":["alpha","beta"]})");
  EXPECT_EQ(vectors, (std::vector<Vector>{{0.0F}, {1.0F}}));

  // An empty batch sends nothing.
  EXPECT_TRUE(h.embed({}).empty());
  EXPECT_EQ(h.requests.size(), 1U);
}

TEST(OpenAIRequest, VectorsOfAllBatchesInTextOrder) {
  Harness h;
  const std::vector<std::string_view> texts(130, "t");
  const std::vector<Vector> vectors = h.embed(texts);
  ASSERT_EQ(h.requests.size(), 3U);
  ASSERT_EQ(vectors.size(), 130U);
  EXPECT_EQ(vectors[63], Vector{63.0F});
  EXPECT_EQ(vectors[64], Vector{0.0F});
  EXPECT_EQ(vectors[129], Vector{1.0F});
}

TEST(OpenAIResponse, ItemsInArrayOrderOtherMembersIgnored) {
  const std::string body =
      R"({"model":"m","data":[{"index":1,"embedding":[0.5,-2,1e-3]},)"
      R"({"embedding":[],"object":"embedding","index":0}],"usage":{"prompt_tokens":3}})";
  EXPECT_EQ(parse_embedding_response(body), (std::vector<Vector>{{0.5F, -2.0F, 1e-3F}, {}}));
}

TEST(OpenAIResponse, MalformedBodiesAndOutOfRangeValues) {
  for (std::string body : {
           "not json", "",
           "{}",                                        // no data
           R"({"data":{}})",                            // data not an array
           R"({"data":[{"vector":[1]}]})",              // item without embedding
           R"({"data":[{"embedding":[1,"2"]}]})",       // not a number
           R"({"data":[{"embedding":[null]}]})",        //
           R"({"data":[{"embedding":[1e39]}]})",        // beyond single precision
           R"({"data":[{"embedding":[-1e300]}]})",      //
           R"({"data":[{"embedding":[1]}]} trailing)",  //
       }) {
    try {
      parse_embedding_response(body);
      ADD_FAILURE() << "accepted: " << body;
    } catch (const core::Error& error) {
      EXPECT_STREQ(error.what(), "parsing openai embedding response") << body;
    }
  }
}

TEST(OpenAIRetries, LinearBackOffOnServerErrorsRateLimitsAndTransportFailures) {
  struct Case {
    std::string name;
    std::uint64_t max_retries;
    std::deque<Reply> script;
    std::string error;             // "no error" when the call succeeds
    std::vector<long long> waits;  // in milliseconds
  };
  const Reply ok{200, R"({"data":[{"embedding":[1]}]})", {}};
  const Reply refused{0, "", "Failed to connect to 127.0.0.1 port 9: Connection refused"};
  const std::vector<Case> cases = {
      {"503 503 200", 3, {{503, "busy", {}}, {503, "", {}}, ok}, "no error", {300, 600}},
      {"transport then 200", 3, {refused, ok}, "no error", {300}},
      {"5xx exhausted",
       3,
       {{500, "a", {}}, {502, "b", {}}, {599, "c", {}}, {504, "gateway", {}}},
       "openai embedding request failed after retries: openai embedding error status 504: "
       "gateway",
       {300, 600, 900}},
      {"429 without retries",
       0,
       {{429, "", {}}},
       "openai embedding request failed after retries: openai embedding error status 429",
       {}},
      {"transport exhausted",
       2,
       {refused, refused, refused},
       "openai embedding request failed after retries: Failed to connect to 127.0.0.1 port 9: "
       "Connection refused",
       {300, 600}},
      {"400 at once", 3, {{400, "bad", {}}}, "openai embedding error status 400: bad", {}},
      {"401 empty body", 3, {{401, "", {}}}, "openai embedding error status 401", {}},
      {"3xx is not success", 3, {{302, "", {}}}, "openai embedding error status 302", {}},
      {"2xx other than 200", 3, {{201, R"({"data":[{"embedding":[1]}]})", {}}}, "no error", {}},
      {"bad 200 is not retried", 3, {{200, "<html>", {}}}, "parsing openai embedding response", {}},
  };
  for (const Case& c : cases) {
    Harness h;
    h.max_retries = c.max_retries;
    h.script = c.script;
    EXPECT_EQ(h.error({"one text"}), c.error) << c.name;
    EXPECT_EQ(h.waits, c.waits) << c.name;
    EXPECT_EQ(h.requests.size(), c.script.size() - h.script.size()) << c.name;
    EXPECT_TRUE(h.script.empty()) << c.name;
  }
}

TEST(OpenAIErrors, BodyExcerptIsTheFirst200CharactersWithoutTheKey) {
  // 150 two-byte characters, then 100 ASCII: the cut falls after the 50th ASCII letter.
  std::string body;
  for (int i = 0; i < 150; ++i) body += "\u00e9";
  body += std::string(100, 'x');
  Harness h;
  h.script = {{401, body, {}}};
  std::string expected = "openai embedding error status 401: ";
  for (int i = 0; i < 150; ++i) expected += "\u00e9";
  expected += std::string(50, 'x');
  EXPECT_EQ(h.error({"t"}), expected);

  // A server that echoes the key (even where the cut would keep only part of it) or a
  // client error quoting it never puts it in a message.
  const std::string key = "sk-canary-0123456789";
  for (Reply reply :
       {Reply{401, R"({"error":"bad key )" + key + "\"}", {}},
        Reply{400, std::string(190, '.') + key, {}}, Reply{0, "", "proxy said " + key}}) {
    Harness k;
    k.key = key;
    k.max_retries = 0;
    k.script = {reply};
    const std::string message = k.error({"t"});
    EXPECT_EQ(message.find("sk-canary"), std::string::npos) << message;
    EXPECT_NE(message.find("[redacted]"), std::string::npos) << message;
  }
}

TEST(OpenAIErrors, CountMismatchAndWhatAFailedCallReceived) {
  Harness h;
  h.script = {{200, R"({"data":[{"embedding":[1]},{"embedding":[2]}]})", {}}};
  EXPECT_EQ(h.error({"a", "b", "c"}), "openai embedding count mismatch: expected 3, got 2");

  // The second batch fails after the first succeeded: the call fails with its error and the
  // vectors received.
  Harness second;
  second.script = {
      {200,
       FakeTransport::vectors_for(request_body("m", std::vector<std::string_view>(64, "t"))),
       {}},
      {400, "", {}}};
  try {
    second.embed(std::vector<std::string_view>(65, "t"));
    ADD_FAILURE() << "no error";
  } catch (const PartialEmbeddingError& error) {
    EXPECT_STREQ(error.what(), "openai embedding error status 400");
    EXPECT_EQ(error.code(), 1);
    // What the first batch brought, by the place of its text, for the cache to keep.
    ASSERT_EQ(error.received().size(), 64U);
    EXPECT_EQ(error.received().front(), (std::pair<std::size_t, Vector>(0, {0.0F})));
    EXPECT_EQ(error.received().back(), (std::pair<std::size_t, Vector>(63, {63.0F})));
  }
  EXPECT_EQ(second.requests.size(), 2U);
}

TEST(OpenAIProgress, LineShowsCountsAndIsErasedAtTheEnd) {
  for (bool fails : {false, true}) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    Harness h;
    h.progress = file;
    h.script = {{503, "", {}}};
    if (fails) h.script.push_back({401, "", {}});
    h.error(std::vector<std::string_view>(70, "t"));
    std::rewind(file);
    std::string written;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
      written.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    const std::string erase = "\r\033[K";
    // Drawn at once, then at most ten times a second: a slow machine may show more counts.
    // Once texts are embedded, the time left is estimated from the rate so far.
    const std::string first = erase + "embedding 0/70 texts";
    EXPECT_EQ(written.substr(0, first.size()), first) << written;
    EXPECT_TRUE(written.ends_with(erase)) << written;
    const std::regex line(
        R"((\r\x1b\[K(embedding (0|64|70)/70 texts(, [01] in flight, [01] retries(, about [0-9]+s left)?)?)?)+)");
    EXPECT_TRUE(std::regex_match(written, line)) << written;
  }
}

}  // namespace
}  // namespace korvane::embeddings
