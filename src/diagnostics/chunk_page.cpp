#include "diagnostics/chunk_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/numbers.hpp"

namespace korvane::diagnostics {

namespace {

constexpr std::size_t k_token_bins = 30;

report::Histogram token_chart(const chunker::Corpus& corpus, const ChunkStats& stats,
                              const config::Config& config) {
  report::Histogram chart;
  chart.title = "Token count of each chunk";
  chart.x_label = "tokens per chunk";
  chart.values.reserve(corpus.chunks.size());
  for (const chunker::Chunk& chunk : corpus.chunks) {
    chart.values.push_back(static_cast<double>(chunk.token_count));
  }
  // The axis reaches min_tokens and the largest chunk; a max_tokens far beyond every chunk is
  // marked at the edge rather than squeezing the bars to one side.
  const double largest =
      static_cast<double>(std::max<std::uint64_t>({stats.max_tokens, config.min_tokens, 1}));
  const double step = std::max(1.0, std::ceil(largest * 1.05 / k_token_bins));
  chart.high = step * k_token_bins;
  chart.bins = k_token_bins;
  chart.thresholds = {
      {static_cast<double>(config.min_tokens), fmt::format("min_tokens {}", config.min_tokens)},
      {static_cast<double>(config.max_tokens), fmt::format("max_tokens {}", config.max_tokens)}};
  const auto low = static_cast<double>(config.min_tokens);
  const auto high = static_cast<double>(config.max_tokens);
  chart.colour = [low, high](double tokens) -> std::string {
    if (tokens > high) return report::k_colour_bad;
    if (tokens < low) return report::k_colour_warn;
    return report::k_colour_good;
  };
  return chart;
}

}  // namespace

void add_chunks_to_page(report::AuditPage& page, const chunker::Corpus& corpus,
                        const ChunkStats& stats, const config::Config& config) {
  page.summary.push_back({"Documents", std::to_string(corpus.documents.size())});
  page.summary.push_back({"Chunks", std::to_string(corpus.chunks.size())});
  page.summary.push_back({"Tokens avg / p50 / p95",
                          fmt::format("{} / {} / {}", core::format_fixed(stats.avg_tokens, 1),
                                      stats.p50_tokens, stats.p95_tokens)});
  page.summary.push_back(
      {fmt::format("Below min_tokens {}", config.min_tokens), std::to_string(stats.small_chunks)});
  page.summary.push_back(
      {fmt::format("Above max_tokens {}", config.max_tokens), std::to_string(stats.large_chunks)});
  page.token_counts = token_chart(corpus, stats, config);
}

}  // namespace korvane::diagnostics
