// A remote embeddings service on loopback for the benchmark of concurrent requests: answers
// every POST after a fixed delay (a stand-in for a real model's latency), with the offline
// embedder's vectors of the texts, on connections kept open for any number of requests.
//   korvane_bench_embed_server DELAY_MS    prints the port it listens on, then serves
#include <httplib.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "embeddings/null_embedder.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: korvane_bench_embed_server DELAY_MS\n";
    return 2;
  }
  const std::chrono::milliseconds delay(std::stoi(argv[1]));
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_keep_alive_max_count(1000000);
  server.set_tcp_nodelay(true);  // no delayed-ACK wait between a reply's header and body
  server.Post(".*", [delay](const httplib::Request& request, httplib::Response& response) {
    std::this_thread::sleep_for(delay);
    const auto body = nlohmann::json::parse(request.body);
    std::vector<std::string> texts = body.at("input").get<std::vector<std::string>>();
    std::vector<std::string_view> views(texts.begin(), texts.end());
    korvane::embeddings::NullEmbedder embedder;
    nlohmann::json data = nlohmann::json::array();
    for (auto& vector : embedder.embed_batch(views)) data.push_back({{"embedding", vector}});
    response.set_content(nlohmann::json{{"data", data}}.dump(), "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "cannot bind a loopback port\n";
    return 1;
  }
  std::cout << port << std::endl;
  server.listen_after_bind();
  return 0;
}
