/*
 * Embeds texts by posting them in batches to an embeddings endpoint and reading the vectors back.
 * embed_batch splits the texts with plan_batches, then runs work on the calling thread and on
 * helper threads, which take batch numbers from one shared Call under its mutex. send_batch posts
 * a batch, retries failures that may pass and checks the vector count. Results are filed by batch
 * number, so the output follows the input order whichever request ends first. On an interrupt or a
 * core::Error, the vectors already received travel with the exception.
 */
#include "embeddings/openai_embedder.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/json.hpp"
#include "core/progress.hpp"
#include "core/text.hpp"

namespace korvane::embeddings {

namespace {

constexpr std::string_view k_parse_error = "parsing openai embedding response";
constexpr std::size_t k_body_excerpt_chars = 200;
constexpr std::string_view k_redacted = "[redacted]";

// simdjson's on-demand parser finds errors as values are reached, so the accesses below pass
// through here; bad syntax and a wrong type give the same message.
void check(simdjson::error_code error) {
  if (error != simdjson::SUCCESS) throw core::Error(std::string(k_parse_error));
}

// The first `limit` Unicode scalar values of a body read as text; bytes that are not UTF-8
// read as U+FFFD.
std::string excerpt(std::string_view body, std::size_t limit) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < body.size(); ++count) {
    core::append_utf8(out, core::next_code_point(body, pos));
  }
  return out;
}

// Other statuses, such as 400 or 404, end the batch at the first answer.
bool retryable(long status) { return status == 429 || (status >= 500 && status <= 599); }

// (attempt + 1) * backoff, saturating.
std::chrono::milliseconds backoff(std::uint64_t attempt, std::uint64_t backoff_ms) {
  constexpr auto k_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t factor = attempt + 1;
  // Dividing first detects the overflow without causing it. With a backoff of 500 ms the waits are
  // 500, 1000, 1500; the cap is the signed maximum because the result is cast to int64.
  const std::uint64_t wait =
      (backoff_ms != 0 && factor > k_max / backoff_ms) ? k_max : factor * backoff_ms;
  return std::chrono::milliseconds(static_cast<std::int64_t>(wait));
}

// The character a JSON escape at `at` stands for, and the escape's length; nothing when
// there is no escape there. Servers may escape any character of what they echo ("\\/" for
// "/", "\\u002d" for "-").
std::optional<std::pair<char32_t, std::size_t>> json_escape_at(std::string_view text,
                                                               std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\') return std::nullopt;
  // Pairs of the letter after the backslash and the character it stands for, hence the step of 2.
  constexpr std::string_view k_short = "\"\"\\\\//b\bf\fn\nr\rt\t";
  for (std::size_t i = 0; i < k_short.size(); i += 2) {
    if (text[at + 1] == k_short[i])
      return std::pair(static_cast<char32_t>(k_short[i + 1]), std::size_t{2});
  }
  if (text[at + 1] != 'u' || at + 6 > text.size()) return std::nullopt;
  char32_t code = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    code = code * 16 + static_cast<char32_t>(digit);
  }
  return std::pair(code, std::size_t{6});
}

// Where `key` ends if it starts at `at` of `text`, each of its characters written as itself
// or JSON-escaped; npos when it does not start there.
std::size_t key_end(std::string_view text, std::size_t at, std::string_view key) {
  for (const char c : key) {
    if (at < text.size() && text[at] == c) {
      ++at;
      continue;
    }
    const auto escape = json_escape_at(text, at);
    // The cast keeps a key byte above 0x7F from being sign-extended into a huge code point.
    if (!escape || escape->first != static_cast<unsigned char>(c)) return std::string_view::npos;
    at += escape->second;
  }
  return at;
}

}  // namespace

void sleep_for(std::chrono::milliseconds wait) { core::sleep_unless_interrupted(wait); }

// Trailing slashes are dropped first, so "v1" and "v1//" both become "v1/embeddings".
std::string embeddings_endpoint(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return fmt::format("{}/embeddings", base_url);
}

// Rounds up: 10 tokens give 13.3, so 14.
std::uint64_t token_estimate(std::string_view text) {
  const float estimate = std::ceil(static_cast<float>(core::token_count(text)) * 1.33F);
  if (!(estimate > 0.0F)) return 0;
  // The bound is 2^64; converting a float that large to uint64 would be undefined.
  if (estimate >= 18446744073709551616.0F) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(estimate);
}

std::vector<std::size_t> plan_batches(std::span<const std::string_view> texts) {
  std::vector<std::size_t> sizes;
  std::size_t size = 0;
  std::uint64_t tokens = 0;
  for (std::string_view text : texts) {
    // The limits are tested before a text is added, so the text that crosses the token limit stays
    // in its batch. Were the limit 100, estimates 60, 60, 10 would give sizes 2 and 1. The size >
    // 0 test prevents empty batches.
    if (size > 0 &&
        (size >= OpenAIEmbedder::k_batch_limit || tokens >= OpenAIEmbedder::k_batch_token_limit)) {
      sizes.push_back(size);
      size = 0;
      tokens = 0;
    }
    ++size;
    const std::uint64_t estimate = token_estimate(text);
    // Saturates instead of wrapping, since a wrapped sum would look small and keep the batch open.
    tokens = estimate > std::numeric_limits<std::uint64_t>::max() - tokens
                 ? std::numeric_limits<std::uint64_t>::max()
                 : tokens + estimate;
  }
  if (size > 0) sizes.push_back(size);
  return sizes;
}

std::string request_body(std::string_view model, std::span<const std::string_view> texts) {
  core::JsonArray input;
  input.reserve(texts.size());
  for (std::string_view text : texts) input.emplace_back(text);
  core::JsonObject body;
  body.add("model", model).add("input", std::move(input));
  return core::to_json_compact(core::JsonValue(std::move(body)));
}

// Returns the vectors in the order the data array lists them, and throws on anything it cannot
// read rather than returning a part.
std::vector<Vector> parse_embedding_response(const std::string& body) {
  // simdjson may read past the end of its input, so it needs this padded copy, which must outlive
  // doc.
  const simdjson::padded_string padded(body);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  check(parser.iterate(padded).get(doc));
  simdjson::ondemand::object object;
  check(doc.get_object().get(object));
  std::vector<Vector> vectors;
  bool has_data = false;
  for (auto field : object) {
    std::string_view key;
    check(field.unescaped_key().get(key));
    if (key != "data") continue;
    has_data = true;
    // A repeated "data" key replaces the earlier one.
    vectors.clear();
    simdjson::ondemand::array items;
    check(field.value().get_array().get(items));
    for (auto item_value : items) {
      simdjson::ondemand::object item;
      check(item_value.get_object().get(item));
      std::optional<Vector> embedding;
      for (auto item_field : item) {
        std::string_view item_key;
        check(item_field.unescaped_key().get(item_key));
        if (item_key != "embedding") continue;
        simdjson::ondemand::array numbers;
        check(item_field.value().get_array().get(numbers));
        embedding.emplace();
        for (auto number : numbers) {
          double value = 0.0;
          check(number.get_double().get(value));
          // A number like 1e39 is fine as a double but exceeds the float maximum of about 3.4e38,
          // so finiteness is tested after the narrowing.
          const auto element = static_cast<float>(value);
          // A value beyond single precision would be cached as null, which no later run reads.
          if (!std::isfinite(element)) {
            throw core::Error(
                std::string(k_parse_error), core::k_exit_failure,
                std::make_exception_ptr(core::Error("embedding value out of 32-bit float range")));
          }
          embedding->push_back(element);
        }
      }
      if (!embedding) throw core::Error(std::string(k_parse_error));
      vectors.push_back(std::move(*embedding));
    }
  }
  if (!has_data) throw core::Error(std::string(k_parse_error));
  // Once the root object is consumed, the location is out of bounds only if nothing follows it;
  // trailing content is therefore an error.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    throw core::Error(std::string(k_parse_error));
  }
  return vectors;
}

// What the workers of one embed_batch call share.
struct OpenAIEmbedder::Call {
  std::span<const std::string_view> texts;
  std::vector<std::size_t> starts;  // per batch, its first text; then the end of the texts
  std::string endpoint;
  std::mutex mutex;                                         // guards everything below
  std::size_t next = 0;                                     // the next batch to send
  std::optional<std::size_t> failed;                        // the first batch known to have failed
  std::vector<std::optional<std::vector<Vector>>> vectors;  // per batch, once received
  std::vector<std::exception_ptr> errors;                   // per batch
  std::size_t embedded = 0;
  std::size_t in_flight = 0;
  std::size_t retries = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  core::Progress* progress = nullptr;

  // With starts 0, 3, 5, batch 1 is two texts from index 3; the closing entry lets the last batch
  // use the same formula. It takes no lock because texts and starts are set before the workers
  // run.
  std::span<const std::string_view> batch_texts(std::size_t batch) const {
    return texts.subspan(starts[batch], starts[batch + 1] - starts[batch]);
  }
  // No further request for `batch`: an interrupt, or an earlier batch failed (the failure a
  // sequential run would have met first is already known).
  bool stopped(std::size_t batch) {
    // The mutex is not recursive, so the caller must not hold it here, unlike for show_progress.
    const std::lock_guard lock(mutex);
    return core::interrupt_signal() != 0 || (failed && *failed < batch);
  }
  // The caller holds the mutex, as the counters are read without locking.
  void show_progress() {
    std::optional<std::chrono::seconds> left;
    if (embedded > 0 && embedded < texts.size()) {
      // Assumes the remaining texts go at the average pace so far: 100 of 400 texts in 20 s leaves
      // 20 * 300 / 100 = 60 s, shown as "about 1m 00s left".
      const auto elapsed = std::chrono::steady_clock::now() - started;
      left =
          std::chrono::ceil<std::chrono::seconds>(elapsed * (texts.size() - embedded) / embedded);
    }
    std::string text = fmt::format("embedding {}/{} texts, {} in flight, {} retries", embedded,
                                   texts.size(), in_flight, retries);
    if (left) {
      const auto seconds = left->count();
      text += seconds >= 60 ? fmt::format(", about {}m {:02}s left", seconds / 60, seconds % 60)
                            : fmt::format(", about {}s left", seconds);
    }
    progress->set_text(std::move(text));
  }
};

// A concurrency of 0 is raised to 1, because embed_batch needs clients_[0] for the calling thread.
OpenAIEmbedder::OpenAIEmbedder(std::string api_key, std::string model, std::string base_url,
                               TransportFactory make_client, std::uint64_t max_retries,
                               std::uint64_t retry_backoff_ms, std::size_t max_concurrent_requests,
                               Sleeper sleep, std::FILE* progress)
    : api_key_(std::move(api_key)),
      model_(std::move(model)),
      base_url_(std::move(base_url)),
      make_client_(std::move(make_client)),
      max_retries_(max_retries),
      retry_backoff_ms_(retry_backoff_ms),
      max_concurrent_requests_(std::max<std::size_t>(1, max_concurrent_requests)),
      sleep_(std::move(sleep)),
      progress_(progress) {}

OpenAIEmbedder::~OpenAIEmbedder() = default;

std::vector<Vector> OpenAIEmbedder::embed_batch(std::span<const std::string_view> texts) {
  if (texts.empty()) return {};
  const core::InterruptScope interrupts;
  core::Progress progress("embedding", texts.size(), "texts", progress_);
  Call call;
  call.texts = texts;
  call.endpoint = embeddings_endpoint(base_url_);
  call.progress = &progress;
  call.starts.push_back(0);
  for (const std::size_t size : plan_batches(texts))
    call.starts.push_back(call.starts.back() + size);
  const std::size_t batches = call.starts.size() - 1;
  call.vectors.resize(batches);
  call.errors.resize(batches);

  // clients_ reaches its full size before a thread starts, since the helpers index it without a
  // lock. The clients are kept for later calls.
  const std::size_t workers = std::min(max_concurrent_requests_, batches);
  while (clients_.size() < workers) clients_.push_back(make_client_());
  std::vector<std::thread> helpers;
  // Starts at 1 because the calling thread is worker 0.
  for (std::size_t w = 1; w < workers; ++w) {
    try {
      helpers.emplace_back([this, &call, w] { work(call, *clients_[w]); });
    } catch (const std::system_error&) {
      break;  // fewer requests at a time: the batches are the same
    }
  }
  work(call, *clients_[0]);
  // The joins must come before the results are read without the lock, and before call, which the
  // helpers reference, goes out of scope.
  for (std::thread& helper : helpers) helper.join();

  // Vectors paired with their index in texts, so a gap stays visible: with starts 0, 3, 5 and
  // batch 0 failed, the places are 3 and 4.
  std::vector<std::pair<std::size_t, Vector>> received;
  for (std::size_t batch = 0; batch < batches; ++batch) {
    if (!call.vectors[batch]) continue;
    for (std::size_t i = 0; i < call.vectors[batch]->size(); ++i) {
      received.emplace_back(call.starts[batch] + i, std::move((*call.vectors[batch])[i]));
    }
  }
  // Tested before the failure, so an interrupt is what gets reported when both happened.
  if (const int signal = core::interrupt_signal()) {
    throw PartialEmbeddingError(core::interrupted_error(signal), std::move(received));
  }
  if (call.failed) {
    try {
      std::rethrow_exception(call.errors[*call.failed]);
    } catch (const core::Error& error) {
      throw PartialEmbeddingError(error, std::move(received));
    }  // anything else (out of memory) goes on as it is
  }
  // With neither an interrupt nor a failure, no batch was left out, so received covers the texts
  // in order.
  std::vector<Vector> vectors;
  vectors.reserve(received.size());
  for (auto& [place, vector] : received) vectors.push_back(std::move(vector));
  return vectors;
}

// Runs on several threads at once, each with its own client, until the batches run out, one fails
// or an interrupt arrives.
void OpenAIEmbedder::work(Call& call, HttpTransport& client) {
  while (true) {
    std::size_t batch = 0;
    {
      const std::lock_guard lock(call.mutex);
      // Batches are claimed in rising order, so when one fails the earlier ones are already
      // claimed and may finish or fail themselves. That makes the lowest failure the one a
      // sequential run would have met.
      if (call.next == call.vectors.size() || call.failed || core::interrupt_signal() != 0) return;
      batch = call.next++;
    }
    try {
      std::optional<std::vector<Vector>> vectors = send_batch(call, batch, client);
      // Locked only after the request has ended; holding the mutex during it would send the
      // batches one by one.
      const std::lock_guard lock(call.mutex);
      if (vectors) {
        call.embedded += vectors->size();
        call.vectors[batch] = std::move(vectors);
        call.show_progress();
      }
    } catch (...) {
      const std::lock_guard lock(call.mutex);
      // Stored for embed_batch to rethrow, as an exception leaving a helper thread would terminate
      // the process.
      call.errors[batch] = std::current_exception();
      // Keeps the lowest number: if batch 2 fails and then batch 1, failed becomes 1.
      if (!call.failed || batch < *call.failed) call.failed = batch;
    }
  }
}

// Gives nothing when the batch was stopped before a request, the vectors on success, and throws on
// a final failure.
std::optional<std::vector<Vector>> OpenAIEmbedder::send_batch(Call& call, std::size_t batch,
                                                              HttpTransport& client) {
  const std::span<const std::string_view> texts = call.batch_texts(batch);
  // Built once, as retries send the same body.
  const std::string body = request_body(model_, texts);
  // Counts this request as in flight while it lasts.
  const auto post = [&] {
    {
      const std::lock_guard lock(call.mutex);
      ++call.in_flight;
      call.show_progress();
    }
    // A destructor lowers the count so that it also drops when post_json throws. It locks the
    // mutex itself, so the block above must have released it.
    struct Landed {
      Call& call;
      ~Landed() {
        const std::lock_guard lock(call.mutex);
        --call.in_flight;
      }
    } landed{call};
    return client.post_json(call.endpoint, api_key_, body);
  };
  const auto wait_before_retry = [&](std::uint64_t attempt) {
    {
      // Released before the sleep, so a waiting batch does not hold up the other workers.
      const std::lock_guard lock(call.mutex);
      ++call.retries;
    }
    sleep_(backoff(attempt, retry_backoff_ms_));
  };
  std::string last_error;
  for (std::uint64_t attempt = 0;; ++attempt) {
    // Checked again after a wait, so a retry is not sent once the call has been stopped.
    if (call.stopped(batch)) return std::nullopt;
    HttpResponse response;
    try {
      response = post();
    } catch (const TransportError& error) {
      last_error = scrub(error.what());
      // attempt counts from 0, so max_retries_ of 2 allows three requests in all.
      if (attempt >= max_retries_) break;
      wait_before_retry(attempt);
      continue;
    }
    if (response.status >= 200 && response.status <= 299) {
      // Outside the try, so an unreadable answer or a wrong count ends the batch without a retry.
      std::vector<Vector> vectors = parse_embedding_response(response.body);
      // embed_batch derives places from starts[batch] + i, so a short or long answer would shift
      // vectors onto the wrong texts.
      if (vectors.size() != texts.size()) {
        throw core::Error(fmt::format("openai embedding count mismatch: expected {}, got {}",
                                      texts.size(), vectors.size()));
      }
      return vectors;
    }
    // Scrubbed before the cut, so that a cut through the key cannot leave a piece of it.
    const std::string text = excerpt(scrub(std::move(response.body)), k_body_excerpt_chars);
    std::string message = fmt::format("openai embedding error status {}{}", response.status,
                                      text.empty() ? "" : ": " + text);
    if (!retryable(response.status)) throw core::Error(std::move(message));
    last_error = std::move(message);
    if (attempt >= max_retries_) break;
    wait_before_retry(attempt);
  }
  throw core::Error(fmt::format("openai embedding request failed after retries: {}", last_error));
}

// Replaces each occurrence of the API key, plain or JSON-escaped, before the text enters an error
// message.
std::string OpenAIEmbedder::scrub(std::string text) const {
  // An empty key would match everywhere with zero length, and the loop below would never advance.
  if (api_key_.empty()) return text;
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = key_end(text, at, api_key_);
    if (end == std::string_view::npos) {
      ++at;
      continue;
    }
    // Copies the stretch since the previous match; scanning then resumes after the key.
    out.append(text, copied, at - copied);
    out += k_redacted;
    copied = at = end;
  }
  // A match ends past index 0, so copied is still 0 only when there was none.
  if (copied == 0) return text;
  out.append(text, copied);
  return out;
}

}  // namespace korvane::embeddings
