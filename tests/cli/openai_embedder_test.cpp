/*
 * Runs the korvane binary against an HTTP server living in the test process and checks the
 * requests it sends, its output, its exit status and the embeddings cache it leaves. A test first
 * builds a server, since only then is the port known, writes a configuration pointing at that port
 * into a temporary directory, adds documents and starts the binary there. The server records each
 * request before choosing its answer: the responder is asked first, then the script, then the
 * offline embedder supplies vectors. Afterwards the test compares the recorded requests with the
 * files and text the run produced. Handler threads and the test share the record, so it is read as
 * a copy taken under a lock.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "embeddings/null_embedder.hpp"
#include "harness.hpp"

// POSIX leaves the declaration of this variable to the program, and it has to stand outside the
// namespaces to name the C library's variable. start_korvane copies the environment from it.
extern char** environ;

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One scripted answer; without a script the server answers every request with the null
// embedder's vectors of its texts, so remote rankings can be checked against offline ones.
struct Reply {
  // Replies are written by position, as in {503, ""} or {200, body, 400}, so the order of these
  // fields matters. Omitted ones keep their defaults.
  int status = 200;
  std::string body;
  int delay_ms = 0;  // before answering
};

// One request as a handler saw it. answer() fills it by position, so a field added or moved here
// has to be matched there.
struct Received {
  Clock::time_point at;
  std::string path;
  std::string authorization;
  std::string content_type;
  std::string body;
  // Number of elements in the body's input; stays 0 when the body is not a JSON object with that
  // key.
  std::size_t texts = 0;
  std::string first_text;  // of the request's input
  int remote_port = 0;     // one per connection
};

// Picks the answer to a request by what it carries (concurrent requests arrive in no fixed
// order); none means the default answer.
using Responder = std::function<std::optional<Reply>(const Received&)>;

// An embeddings server on 127.0.0.1 and an ephemeral port, in this process. Connections are
// kept open for any number of requests.
class LoopbackServer {
 public:
  // Script entries go out in order of arrival, one per request that the responder leaves
  // unanswered. delay_ms slows only the default answers; a Reply brings its own delay.
  explicit LoopbackServer(std::deque<Reply> script = {}, Responder respond = {}, int delay_ms = 0)
      : script_(std::move(script)), respond_(std::move(respond)), delay_ms_(delay_ms) {
    // httplib keeps a pool thread busy for as long as a connection stays open, so the pool must
    // exceed the number of connections a client holds. The tests allow up to 8 at once. The server
    // takes ownership of the pool.
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // httplib closes a connection once it has carried this many requests. A low limit would force
    // reconnects and spoil the tests that count connections.
    server_.set_keep_alive_max_count(100000);
    server_.set_tcp_nodelay(true);
    // The pattern matches any path, so a wrongly built URL still gets recorded and shows up in the
    // test's path check instead of as a 404.
    server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      answer(request, response);
    });
    // The socket listens from here on; connections wait in its backlog until the loop runs.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Thrown before the thread exists, so nothing is left to join.
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    // listen_after_bind blocks until stop() is called, hence a thread of its own.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackServer() {
    // Stopping must come before the join, because it is what makes listen_after_bind return.
    // Without the join, destroying a running std::thread would terminate the process.
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  // Returns a copy, so a caller can index and iterate while handlers go on appending. Two calls
  // may therefore see different lengths.
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // In the order the requests were recorded, which is predictable only while the client sends one
  // at a time.
  std::vector<std::size_t> batch_sizes() const {
    std::vector<std::size_t> sizes;
    for (const Received& r : received()) sizes.push_back(r.texts);
    return sizes;
  }
  // The request bodies, sorted: what was asked, whatever the order.
  std::vector<std::string> bodies() const {
    std::vector<std::string> sorted;
    for (const Received& r : received()) sorted.push_back(r.body);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  // A kept-open connection has the same client port for all its requests, so the number of
  // distinct ports is the number of connections.
  std::set<int> connections() const {
    std::set<int> ports;
    for (const Received& r : received()) ports.insert(r.remote_port);
    return ports;
  }

 private:
  void answer(const httplib::Request& request, httplib::Response& response) {
    // The time is taken on entry, before any delay, so differences between two entries include the
    // client's wait as well as the first answer's delay.
    Received r{Clock::now(),
               request.path,
               request.get_header_value("Authorization"),
               request.get_header_value("Content-Type"),
               request.body,
               0,
               "",
               request.remote_port};
    // With exceptions turned off, a malformed body yields a discarded value, for which is_object()
    // is false; the request is still recorded, with zero texts.
    const auto json = nlohmann::ordered_json::parse(request.body, nullptr, false);
    if (json.is_object() && json.contains("input")) {
      r.texts = json["input"].size();
      if (r.texts > 0) r.first_text = json["input"][0].get<std::string>();
    }
    std::optional<Reply> reply;
    {
      // Recording, the responder and the script share one critical section, so two simultaneous
      // requests cannot take the same script entry, and responders may keep plain state without a
      // lock. The sleeps below are outside it; inside, they would make concurrent requests wait
      // for each other.
      std::lock_guard lock(mutex_);
      received_.push_back(r);
      if (respond_) reply = respond_(r);
      // A script that has run out falls through to the default answer. After a script of two 503s,
      // the third attempt gets real vectors.
      if (!reply && !script_.empty()) {
        reply = script_.front();
        script_.pop_front();
      }
    }
    if (reply) {
      std::this_thread::sleep_for(std::chrono::milliseconds(reply->delay_ms));
      response.status = reply->status;
      response.set_content(reply->body, "application/json");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    for (const auto& text : json["input"]) {
      const std::string input = text.get<std::string>();
      // The view points into input, which has to live until embed_batch returns. Each call passes
      // one text, so its vector is element 0.
      const std::string_view texts[] = {input};
      embeddings::NullEmbedder embedder;
      // The size is read while the new item is being built, before it is appended, so the indexes
      // run 0, 1, 2 in the order of the input.
      data.push_back({{"object", "embedding"},
                      {"index", data.size()},
                      {"embedding", embedder.embed_batch(texts).at(0)}});
    }
    response.set_content(nlohmann::ordered_json{{"object", "list"}, {"data", data}}.dump(),
                         "application/json");
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Guards received_, script_ and the calls to respond_. Mutable so that the const received() can
  // lock it.
  mutable std::mutex mutex_;
  std::deque<Reply> script_;
  Responder respond_;  // called under mutex_
  int delay_ms_ = 0;   // before each default answer
  std::vector<Received> received_;
};

// A loopback port with nothing listening on it.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so the port is 0 and bind lets the kernel pick a free one. getsockname reads
  // back the choice, and closing the socket leaves the port without a listener.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// quilmot.toml selecting the remote embedder at the port, base URL with trailing slashes.
void write_config(const TempDir& dir, int port, const std::string& top_level = "") {
  // The extra keys must precede the [embedder] header, because TOML assigns every key after a
  // header to that table. The slashes after /v1 are there to be trimmed: the requests are expected
  // at /v1/embeddings.
  dir.write("quilmot.toml", top_level + "\n[embedder]\nprovider = \"openai\"\n" +
                                "model = \"test-model\"\nbase_url = \"http://127.0.0.1:" +
                                std::to_string(port) + "/v1//\"\n");
}

const std::string k_key = "sk-test-0123";

// Runs the explain command in dir with a fixed query, so a successful run ends with a request for
// the single text "refund policy". Entries of extra follow the command's own arguments.
RunResult explain(const TempDir& dir, const std::string& docs, const std::string& key = k_key,
                  std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"--embedder", "openai",  "explain",
                                docs,         "--query", "refund policy"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_korvane(args, dir.path(), {"OPENAI_API_KEY=" + key});
}

// 130 one-chunk documents.
void write_corpus(const TempDir& dir) {
  // Starting at 1000 keeps all numbers four digits long, so name order equals numeric order. In
  // batches of 64 the texts begin at notes 1000, 1064 and 1128; other tests pick out the second
  // batch by "Refund note 1064".
  for (int i = 0; i < 130; ++i) {
    const std::string n = std::to_string(1000 + i);
    dir.write("docs/doc" + n + ".md", "Refund note " + n + " about the policy.\n");
  }
}

fs::path cache_file(const TempDir& dir) {
  return dir.path() / ".quilmot-cache" / "embeddings.json";
}

TEST(OpenAIEmbedderCli, BatchesOnTheWireAndASecondRunSendsOnlyTheQuery) {
  LoopbackServer server;
  TempDir dir;
  write_config(dir, server.port());
  write_corpus(dir);

  const RunResult first = explain(dir, "docs");
  EXPECT_EQ(first.err, "");  // no progress line when standard error is not a terminal
  EXPECT_EQ(first.status, 0);
  // 130 chunks make 64 + 64 + 2, and the query goes alone after them.
  EXPECT_EQ(server.batch_sizes(), (std::vector<std::size_t>{64, 64, 2, 1}));
  const Received request = server.received().at(0);
  EXPECT_EQ(request.path, "/v1/embeddings");
  EXPECT_EQ(request.authorization, "Bearer " + k_key);
  EXPECT_EQ(request.content_type, "application/json");
  // rfind with position 0 can match only at the start, so a result of 0 means the body has this
  // prefix.
  EXPECT_EQ(request.body.rfind(R"({"model":"test-model","input":["Refund note 1000 about)", 0), 0U);
  EXPECT_EQ(server.received().back().body, R"({"model":"test-model","input":["refund policy"]})");
  const std::string cache = read_text(cache_file(dir));

  const RunResult second = explain(dir, "docs");
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, first.out);
  // The second run adds a single request of one text: the chunks come from the cache, while the
  // query is asked for again. The unchanged cache file below shows that query vectors are not
  // stored in it.
  EXPECT_EQ(server.batch_sizes(), (std::vector<std::size_t>{64, 64, 2, 1, 1}));
  EXPECT_EQ(read_text(cache_file(dir)), cache);
}

// Starts korvane with `args` in `cwd` and OPENAI_API_KEY set to `key`, standard input and
// output on /dev/null and standard error on `err` (opened with `err_flags`); its pid.
pid_t start_korvane(const std::vector<std::string>& args, const fs::path& cwd,
                    const std::string& key, const fs::path& err, int err_flags) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child in the order they were added, so a relative err path would be
  // resolved inside cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), err_flags, 0644);
  std::vector<std::string> argv_text{KORVANE_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // posix_spawn wants arrays of writable C strings ended by a null pointer. The pointers refer
  // into argv_text, which must not grow or change from here on; the same holds for envp and
  // env_text.
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text{"OPENAI_API_KEY=" + key};
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited key is dropped, otherwise the child would find two definitions of the variable.
    if (std::string(*e).rfind("OPENAI_API_KEY=", 0) != 0) env_text.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number directly. The file actions are released before it is
  // examined, so the throw does not leak them.
  const int spawn_error =
      ::posix_spawn(&pid, KORVANE_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) throw std::runtime_error("cannot start " KORVANE_BINARY);
  // The child is still running; the caller has to wait for it.
  return pid;
}

// simulate over the 130 documents with three queries, its JSON report in out.json.
RunResult simulate(const TempDir& dir, const std::string& key = k_key) {
  // The three queries are embedded after the chunks, adding three texts to what a run asks for.
  dir.write("queries.txt", "refund note 1005\npolicy about refunds\nnote 1100\n");
  return run_korvane({"--embedder", "openai", "--json-out", "out.json", "simulate", "docs",
                      "--queries", "queries.txt"},
                     dir.path(), {"OPENAI_API_KEY=" + key});
}

// Requests in flight at once change nothing but the time: the same requests, the same
// report, the same cache; each worker keeps its connection open between its requests.
TEST(OpenAIEmbedderCli, ConcurrentRequestsGiveTheSequentialResult) {
  struct Outcome {
    RunResult run;
    std::string report;
    std::string cache;
    std::vector<std::string> bodies;
    std::size_t connections = 0;
  };
  // Each call has a fresh server and directory, so no run profits from another's cache. The 20 ms
  // per default answer gives concurrent requests time to overlap.
  const auto run_with = [](const std::string& top_level, Responder respond) {
    LoopbackServer server({}, std::move(respond), 20);
    TempDir dir;
    write_config(dir, server.port(), top_level);
    write_corpus(dir);
    // Four batches of chunks: 1,000 words per 250-word document fill a batch at eight texts.
    for (int i = 0; i < 30; ++i) {
      std::string text = "Long note " + std::to_string(i);
      for (int w = 0; w < 250; ++w) text += " word";
      dir.write("docs/long" + std::to_string(10 + i) + ".md", text + "\n");
    }
    // Braced initialisers are evaluated from left to right, so simulate() has finished before the
    // server's bodies and connections are read. Assigning these in another order would read an
    // empty record.
    Outcome outcome{simulate(dir), "", "", server.bodies(), server.connections().size()};
    // Each server has a port of its own, which the reports echo.
    const auto same_port = [&](std::string text) {
      const std::string port = "127.0.0.1:" + std::to_string(server.port());
      // The search resumes at the replaced spot and still ends, because the text put there no
      // longer contains the port number.
      for (std::size_t at = text.find(port); at != std::string::npos; at = text.find(port, at)) {
        text.replace(at, port.size(), "127.0.0.1:PORT");
      }
      return text;
    };
    outcome.run.out = same_port(outcome.run.out);
    outcome.report = same_port(read_text(dir.path() / "out.json"));
    outcome.cache = read_text(cache_file(dir));
    return outcome;
  };
  // With no setting given, requests go out one at a time, so one connection carries them all. This
  // run is the reference for the concurrent ones.
  const Outcome sequential = run_with("", {});
  EXPECT_EQ(sequential.run.status, 0) << sequential.run.err;
  EXPECT_EQ(sequential.connections, 1U);

  // Some requests meet a rate limit or a busy server first; they are retried.
  std::map<std::string, int> answered;
  const Responder flaky = [&answered](const Received& request) -> std::optional<Reply> {
    // The count before this request: 0 on the first sight of a batch, which may then fail, and 1
    // on its retry, which gets the default answer. The server calls this under its mutex, so the
    // map needs no lock.
    const int seen = answered[request.first_text]++;
    if (seen > 0) return std::nullopt;
    if (request.first_text.starts_with("Refund note 1064")) return Reply{429, "slow down"};
    if (request.first_text.starts_with("Long note")) return Reply{503, ""};
    return std::nullopt;
  };
  const std::string retries = "max_concurrent_requests = 8\nretry_backoff_ms = 10\n";
  for (const auto& [top_level, respond] :
       {std::pair<std::string, Responder>("max_concurrent_requests = 8", {}),
        std::pair<std::string, Responder>(retries, flaky)}) {
    SCOPED_TRACE(top_level);
    const Outcome concurrent = run_with(top_level, respond);
    EXPECT_EQ(concurrent.run.status, 0) << concurrent.run.err;
    EXPECT_EQ(concurrent.run.out, sequential.run.out);
    EXPECT_EQ(concurrent.report, sequential.report);
    EXPECT_EQ(concurrent.cache, sequential.cache);
    // Retried requests are recorded twice, so the bodies can equal the sequential ones only when
    // no request was made to fail.
    if (!respond) {
      EXPECT_EQ(concurrent.bodies, sequential.bodies);
    }
    // Two connections prove that requests really overlapped; eight is the configured limit.
    EXPECT_GE(concurrent.connections, 2U);
    EXPECT_LE(concurrent.connections, 8U);
  }
  // Keyed by first text, so this counts distinct batches and queries rather than attempts, and
  // shows that the flaky responder was in use.
  EXPECT_GT(answered.size(), 4U);
}

// A batch that fails keeps what the others brought: the error is the one a sequential run
// meets first, and the rerun asks only for the texts still missing.
TEST(OpenAIEmbedderCli, AFailedBatchKeepsTheVectorsReceivedAndTheRerunSendsOnlyTheRest) {
  for (const std::string concurrency : {"1", "8"}) {
    SCOPED_TRACE(concurrency);
    // Declared before the server, whose handlers write to it, so that it outlives them. Since it
    // stays true, the rerun meets no failure.
    bool failed_once = false;
    LoopbackServer server(
        {},
        [&failed_once](const Received& request) -> std::optional<Reply> {
          if (failed_once || !request.first_text.starts_with("Refund note 1064"))
            return std::nullopt;
          failed_once = true;
          return Reply{400, R"({"error":"bad input"})"};
        },
        20);
    TempDir dir;
    write_config(dir, server.port(), "max_concurrent_requests = " + concurrency);
    write_corpus(dir);
    const RunResult failed = simulate(dir);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "Error: openai embedding error status 400: {\"error\":\"bad input\"}\n");
    EXPECT_EQ(failed.out, "");
    EXPECT_FALSE(fs::exists(dir.path() / "out.json"));
    const auto cached = nlohmann::json::parse(read_text(cache_file(dir)));
    // The first batch at least; with requests in flight at once, the last one too.
    EXPECT_TRUE(cached.size() == 64 || cached.size() == 66) << cached.size();
    // One at a time, the failure of the second batch stops the run before the third is sent,
    // leaving the first 64. The other permitted size, 66, is the first batch plus the last one of
    // 2 texts.
    if (concurrency == "1") {
      EXPECT_EQ(cached.size(), 64U);
    }

    // The same server serves both runs, so the rerun's requests are those recorded from this index
    // on.
    const std::size_t before = server.received().size();
    const RunResult rerun = simulate(dir);
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    std::size_t texts = 0;
    const std::vector<Received> received = server.received();
    for (std::size_t i = before; i < received.size(); ++i) texts += received[i].texts;
    // With 64 vectors cached that is 66 + 3 = 69 texts; with 66 cached, 64 + 3 = 67.
    EXPECT_EQ(texts, 130 - cached.size() + 3);  // the missing chunks, then the three queries
    EXPECT_EQ(nlohmann::json::parse(read_text(cache_file(dir))).size(), 130U);
  }
}

// Ctrl-C (or a TERM from CI) during a long embedding: no new request, the vectors received
// go into the cache, no report is written, and the status says which signal it was.
TEST(OpenAIEmbedderCli, AnInterruptKeepsWhatWasReceived) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // The 150 ms per answer keeps the run going long enough for the signal to land in the middle.
    LoopbackServer server({}, {}, 150);
    TempDir dir;
    write_config(dir, server.port());
    for (int i = 0; i < 1000; ++i) {
      dir.write("docs/doc" + std::to_string(1000 + i) + ".md",
                "Refund note " + std::to_string(i) + ".\n");
    }
    dir.write("queries.txt", "refund note\n");
    const fs::path err = dir.path() / "stderr.txt";
    // Started without waiting, because the test has to signal the process while it works.
    const pid_t pid = start_korvane({"--embedder", "openai", "--json-out", "out.json", "simulate",
                                     "docs", "--queries", "queries.txt"},
                                    dir.path(), k_key, err, O_WRONLY | O_CREAT);
    // Half-way: 16 batches of 64 texts, interrupted after the third answer.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // With one request at a time, the fourth arrives only after the third was answered, so three
    // batches are in the client's hands by then. The deadline keeps a stuck child from hanging the
    // loop.
    while (server.received().size() < 4 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, signal);
    const auto signalled = Clock::now();
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(3));
    // Must hold before WEXITSTATUS means anything. It also tells a process that handled the signal
    // and exited from one the signal killed.
    ASSERT_TRUE(WIFEXITED(status));
    // The shell convention: 130 for SIGINT (2) and 143 for SIGTERM (15).
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(read_text(err), "Error: interrupted\n");
    EXPECT_FALSE(fs::exists(dir.path() / "out.json"));
    const std::size_t asked = server.received().size();
    EXPECT_LT(asked, 8U);  // no request after the signal
    const std::size_t cached = nlohmann::json::parse(read_text(cache_file(dir))).size();
    // Three answered batches make 192 vectors at least. The request in flight at the signal may or
    // may not add its 64, so the upper bound is what was asked for.
    EXPECT_GE(cached, 3U * 64);
    EXPECT_LE(cached, asked * 64);
  }
}

TEST(OpenAIEmbedderCli, ExplainRanksAsTheOfflineEmbedderWhenServedItsVectors) {
  LoopbackServer server;
  TempDir dir;
  write_config(dir, server.port(), "top_k = 10");
  const fs::path fixture = fixtures_dir() / "query_inspection";
  const RunResult run = explain(dir, (fixture / "docs").string());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Retrieval Explanation\n", 0), 0U);
  // The explain text shows no embedder, so the offline golden output applies as it stands.
  EXPECT_EQ(run.out, read_text(fixture / "expected_explain.txt"));
}

TEST(OpenAIEmbedderCli, RetriesServerErrorsWithLinearWaits) {
  // Two failures, then the script is empty and the third attempt gets the default answer.
  LoopbackServer server({{503, R"({"error":"busy"})"}, {503, ""}});
  TempDir dir;
  write_config(dir, server.port());
  dir.write("docs/a.md", "Refund policy in one line.\n");
  const RunResult run = explain(dir, "docs");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const std::vector<Received> received = server.received();
  ASSERT_EQ(received.size(), 4U);  // three attempts for the chunk, one for the query
  using std::chrono::milliseconds;
  // The configuration sets no backoff, so these are the default waits: 300 ms after the first
  // failure and twice that after the second.
  const auto first_wait = received[1].at - received[0].at;
  const auto second_wait = received[2].at - received[1].at;
  // The exact waits are pinned by the unit tests; here the slack allows for a busy machine.
  EXPECT_GE(first_wait, milliseconds(300));
  EXPECT_LT(first_wait, milliseconds(800));
  EXPECT_GE(second_wait, milliseconds(600));
  EXPECT_LT(second_wait, milliseconds(1100));
  EXPECT_TRUE(fs::exists(cache_file(dir)));
}

TEST(OpenAIEmbedderCli, FailuresEndTheRunWithTheirMessageAndCacheNothing) {
  // Longer than 200 characters, so the expected message can show where the body is cut.
  const std::string long_body =
      R"({"error":{"message":"Incorrect API key provided. )" + std::string(250, 'x') + "\"}}";
  struct Case {
    std::string name;
    std::string top_level;  // configuration keys
    std::deque<Reply> script;
    std::string err;
    // How many requests the server must have seen. After its single script entry it would answer
    // normally, so an unwanted retry or a query sent after the failure shows up here.
    std::size_t requests;
  };
  // The 401 cases leave retries at their default and still expect one request, so that status is
  // not retried. The 429 is reported as a failure after retries even with none allowed. 1e39 is
  // valid JSON but exceeds the largest float, about 3.4e38.
  const std::vector<Case> cases = {
      {"401 with a body",
       "",
       {{401, long_body}},
       "Error: openai embedding error status 401: " + long_body.substr(0, 200) + "\n",
       1},
      {"401 with an empty body", "", {{401, ""}}, "Error: openai embedding error status 401\n", 1},
      {"429 without retries",
       "max_retries = 0",
       {{429, "slow down"}},
       "Error: openai embedding request failed after retries: openai embedding error status "
       "429: slow down\n",
       1},
      {"too few items",
       "",
       {{200, R"({"data":[]})"}},
       "Error: openai embedding count mismatch: expected 1, got 0\n",
       1},
      {"unparsable 200",
       "",
       {{200, "{\"data\": ["}},
       "Error: parsing openai embedding response\n",
       1},
      {"value beyond single precision",
       "",
       {{200, R"({"data":[{"embedding":[1e39]}]})"}},
       "Error: parsing openai embedding response\n",
       1},
  };
  for (const Case& c : cases) {
    LoopbackServer server(c.script);
    TempDir dir;
    write_config(dir, server.port(), c.top_level);
    dir.write("docs/a.md", "Refund policy in one line.\n");
    const RunResult run = explain(dir, "docs");
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(server.received().size(), c.requests) << c.name;
    EXPECT_FALSE(fs::exists(cache_file(dir))) << c.name;
  }
}

TEST(OpenAIEmbedderCli, ClosedPortIsATransportErrorRetriedToTheEnd) {
  TempDir dir;
  write_config(dir, closed_port(), "retry_backoff_ms = 20");
  dir.write("docs/a.md", "Refund policy in one line.\n");
  const auto start = Clock::now();
  const RunResult run = explain(dir, "docs");
  // Waits of 20, 40 and 60 ms between the four attempts.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(120));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("Error: openai embedding request failed after retries: ", 0), 0U)
      << run.err;
  // Longer than the fixed prefix and newline together, so some cause must follow the colon. Its
  // wording depends on the system and is not pinned.
  EXPECT_GT(run.err.size(),
            std::string("Error: openai embedding request failed after retries: \n").size());
  EXPECT_EQ(run.err.back(), '\n');
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(cache_file(dir)));
}

TEST(OpenAIEmbedderCli, TheTotalTimeoutIsATransportError) {
  // A well-formed answer for the one chunk, so only its 400 ms delay, against the 100 ms limit
  // below, can make the run fail.
  LoopbackServer server({{200, R"({"data":[{"embedding":[1]}]})", 400}});
  TempDir dir;
  write_config(dir, server.port(), "request_timeout_ms = 100\nmax_retries = 0");
  dir.write("docs/a.md", "Refund policy in one line.\n");
  const RunResult run = explain(dir, "docs");
  EXPECT_EQ(run.err.rfind("Error: openai embedding request failed after retries: ", 0), 0U)
      << run.err;
  EXPECT_NE(run.err.find("timed out"), std::string::npos) << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(cache_file(dir)));
}

// Every byte the run left in `dir`, file by file.
std::string all_files(const fs::path& dir) {
  // The iteration order is unspecified, so the result suits searching but not comparison with a
  // fixed text.
  std::string text;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) text += read_text(entry.path());
  }
  return text;
}

TEST(OpenAIEmbedderCli, TheKeyIsInNoOutputAndNoFile) {
  // The hyphen and the slash give the escaped cases below something to escape, and the two
  // distinctive parts are searched for separately.
  const std::string canary = "sk-canary/5d1f0b7e9a";
  const auto echoing = [](const std::string& key) {
    return R"({"error":"Incorrect API key provided: )" + key + "\"}";
  };
  const std::string echo = echoing(canary);
  struct Case {
    std::string name;
    std::string top_level;
    std::deque<Reply> script;
    int status;
  };
  // Apart from the success, each case sends the key back in an error body. With 195 dots in front,
  // the 200-character cut falls five characters into the key.
  const std::vector<Case> cases = {
      {"success", "max_concurrent_requests = 4", {}, 0},
      {"401 echoing the key", "", {{401, echo}}, 1},
      {"500s echoing the key",
       "max_retries = 1\nretry_backoff_ms = 1",
       {{500, echo}, {503, echo}},
       1},
      {"key cut by the 200 characters", "", {{400, std::string(195, '.') + canary}}, 1},
      // JSON lets a server escape any character it echoes.
      {"escaped slash", "", {{401, echoing(R"(sk-canary\/5d1f0b7e9a)")}}, 1},
      {"escaped hyphens", "", {{401, echoing(R"(sk\u002dcanary/5d1f0b7e9a)")}}, 1},
      {"every character escaped",
       "",
       {{401, echoing(R"(\u0073\u006B\u002D\u0063\u0061\u006e\u0061\u0072\u0079\/5d1f0b7e9a)")}},
       1},
  };
  for (const Case& c : cases) {
    LoopbackServer server(c.script);
    TempDir dir;
    write_config(dir, server.port(), c.top_level);
    dir.write("docs/a.md", "Refund policy in one line.\n");
    // The artifacts land inside dir, so all_files reads them together with the configuration and
    // the cache.
    const RunResult run = explain(dir, "docs", canary, {"--artifacts-dir", "out"});
    EXPECT_EQ(run.status, c.status) << c.name << run.err;
    ASSERT_FALSE(server.received().empty()) << c.name;
    // Shows that the key was really in use; without this, its absence from the output would prove
    // nothing.
    EXPECT_EQ(server.received()[0].authorization, "Bearer " + canary) << c.name;
    for (const std::string& text : {run.out, run.err, all_files(dir.path())}) {
      // The parts are checked one by one, because an escaped echo may leave only one of them in
      // plain form: with every letter escaped, just the tail is still readable.
      EXPECT_EQ(text.find("canary"), std::string::npos) << c.name << ": " << text;
      EXPECT_EQ(text.find("5d1f0b7e9a"), std::string::npos) << c.name << ": " << text;
    }
    // Selects the three escaped cases by their names, so renaming one changes what is checked.
    // They must show the replacement itself, not merely lack the key.
    if (c.name.find("escaped") != std::string::npos) {
      EXPECT_NE(run.err.find("key provided: [redacted]"), std::string::npos) << run.err;
    }
  }
  // The same check for a transport error, whose message comes from the client side with no server
  // body involved.
  TempDir dir;
  write_config(dir, closed_port(), "max_retries = 0");
  dir.write("docs/a.md", "Refund policy in one line.\n");
  const RunResult run = explain(dir, "docs", canary);
  EXPECT_EQ(run.status, 1);
  for (const std::string& text : {run.out, run.err, all_files(dir.path())}) {
    EXPECT_EQ(text.find("canary"), std::string::npos) << text;
  }
}

TEST(OpenAIEmbedderCli, ProgressLineOnlyOnATerminalAndErasedAtTheEnd) {
  const std::vector<std::string> args{"--embedder", "openai",  "explain",
                                      "docs",       "--query", "refund policy"};
  const std::vector<std::string> env{"OPENAI_API_KEY=" + k_key};
  // Each step draws at once; the embedder's counts come later, at most ten times a second.
  const std::regex embedding(R"(embedding [01]/1 texts(, [01] in flight, 0 retries)?)");
  {
    LoopbackServer server;
    TempDir dir;
    write_config(dir, server.port());
    dir.write("docs/a.md", "Refund policy in one line.\n");
    // Standard error split at each erasure of the line, so a piece is what was visible between two
    // erasures.
    const std::vector<std::string> pieces =
        pieces_between_erases(TerminalRun(args, dir.path(), env).finish().err);
    // Loading, then the chunks, then the query.
    ASSERT_GE(pieces.size(), 4U);
    EXPECT_EQ(pieces[0], "");
    EXPECT_EQ(pieces[1], "loading 0/1 documents");
    // One such line opens the chunk step and one the query step, each with a single text.
    EXPECT_EQ(std::count(pieces.begin(), pieces.end(), "embedding 0/1 texts"), 2);
    // How many counts are drawn depends on timing, so the middle pieces are matched by pattern and
    // not by number.
    for (std::size_t i = 2; i + 1 < pieces.size(); ++i) {
      EXPECT_TRUE(pieces[i].empty() || std::regex_match(pieces[i], embedding)) << pieces[i];
    }
    // Nothing follows the last erasure, so the finished run leaves no progress text behind.
    EXPECT_EQ(pieces.back(), "");
  }
  {
    LoopbackServer server({{401, ""}});
    TempDir dir;
    write_config(dir, server.port());
    dir.write("docs/a.md", "Refund policy in one line.\n");
    // The line is gone before the error is printed.
    const std::vector<std::string> pieces =
        pieces_between_erases(TerminalRun(args, dir.path(), env).finish().err);
    ASSERT_GE(pieces.size(), 3U);
    EXPECT_TRUE(std::regex_match(pieces[pieces.size() - 2], embedding))
        << pieces[pieces.size() - 2];
    // The terminal turns the newline into a carriage return and newline, unlike the plain "\n"
    // seen by the tests that capture standard error directly.
    EXPECT_EQ(pieces.back(), "Error: openai embedding error status 401\r\n");
  }
}

}  // namespace
}  // namespace korvane::testing
