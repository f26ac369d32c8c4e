/*
 * Builds the audit page's charts, expectation table and coverage counts from a finished
 * simulation. The builders only read the simulation and the config and each returns its own part,
 * so they do not depend on each other's order. The score chart and the coverage bands both
 * classify through top1_verdict and let no match win over weak, which keeps colours and band
 * counts in agreement. The share chart works from per-document win counts instead.
 */
#include "retrieval/simulation_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "core/numbers.hpp"

namespace korvane::retrieval {

namespace {

// Documents drawn one bar each; the rest share one bar.
constexpr std::size_t k_drawn_documents = 12;

report::Histogram top1_chart(const Simulation& simulation, const config::Config& config) {
  report::Histogram chart;
  chart.title = "Top-1 score of each query";
  chart.x_label = "top-1 score";
  chart.values.reserve(simulation.retrievals.size());
  for (const RetrievalResult& retrieval : simulation.retrievals) {
    const float score = top1_score(retrieval);
    chart.values.push_back(score);
    // A non-finite score stays in the values but must not stretch the axis: an infinite range
    // could not be converted to a bin count below.
    if (std::isfinite(score)) {
      chart.low = std::min(chart.low, std::floor(static_cast<double>(score)));
      chart.high = std::max(chart.high, std::ceil(static_cast<double>(score)));
    }
  }
  // Twenty bins per unit of score: a range from 0 to 1 gets 20 bins and one from -1 to 1 gets 40,
  // each 0.05 wide. The lower bound of 1.0 keeps the count from reaching zero.
  chart.bins = 20 * static_cast<std::size_t>(std::max(1.0, chart.high - chart.low));
  chart.thresholds = {
      {config.no_match_threshold, fmt::format("no match < {:.2f}", config.no_match_threshold)},
      {config.low_sim_threshold, fmt::format("weak < {:.2f}", config.low_sim_threshold)}};
  // Copied so that the colour function stored in the chart holds no reference to config.
  const float weak = config.low_sim_threshold;
  const float none = config.no_match_threshold;
  chart.colour = [weak, none](double score) -> std::string {
    const Top1Verdict verdict = top1_verdict(static_cast<float>(score), weak, none);
    // Tested before weak, because a score can have both flags and the worse colour should show.
    if (verdict.no_match) return report::k_colour_bad;
    if (verdict.weak) return report::k_colour_warn;
    return report::k_colour_good;
  };
  return chart;
}

report::BarChart share_chart(const Simulation& simulation, const config::Config& config) {
  const DocCounts& counts = simulation.doc_counts;
  std::vector<DocFreq> freqs = counts.top1.freqs();
  // Most wins first; the stable sort leaves documents with equal counts in the order freqs() gave
  // them, which also settles who gets the last drawn bar.
  std::stable_sort(freqs.begin(), freqs.end(),
                   [](const DocFreq& a, const DocFreq& b) { return a.count > b.count; });
  const auto total = static_cast<std::uint64_t>(counts.queries);
  const auto note = [total](std::uint64_t count) { return fmt::format("{} of {}", count, total); };
  report::BarChart chart;
  chart.title = "Documents' share of top-1 slots";
  chart.x_label = "share of queries won at rank 1";
  for (std::size_t i = 0; i < freqs.size() && i < k_drawn_documents; ++i) {
    chart.bars.push_back(
        {freqs[i].doc_id, counts.rate_top1(freqs[i].doc_id), note(freqs[i].count)});
  }
  if (freqs.size() > k_drawn_documents) {
    std::uint64_t rest = 0;
    // With 15 documents this adds up the counts of the last three, shown as "3 other documents".
    for (std::size_t i = k_drawn_documents; i < freqs.size(); ++i) rest += freqs[i].count;
    chart.bars.push_back({fmt::format("{} other documents", freqs.size() - k_drawn_documents),
                          counts.queries > 0.0F ? static_cast<double>(rest) / counts.queries : 0.0,
                          note(rest),
                          // Many documents together: no one of them dominates.
                          "#9aa3b2"});
  }
  // Starting from the threshold keeps its line inside the axis even when every bar is shorter, up
  // to the cap of 1.0.
  double widest = config.dominant_threshold;
  for (const report::Bar& bar : chart.bars) widest = std::max(widest, bar.value);
  // Rounds up to the next tenth: 0.34 gives 0.4. The small addend pushes an exact tenth one step
  // further, so 0.5 gives 0.6 and the widest bar does not touch the edge.
  chart.high = std::min(1.0, std::ceil(widest * 10.0 + 1e-9) / 10.0);
  chart.thresholds = {{config.dominant_threshold,
                       fmt::format("dominant \u2265 {:.2f}", config.dominant_threshold)}};
  const float dominant = config.dominant_threshold;
  chart.colour = [dominant](double share) -> std::string {
    return share >= dominant ? report::k_colour_bad : report::k_colour_good;
  };
  return chart;
}

std::vector<report::ExpectationLine> expectation_lines(const Simulation& simulation) {
  // The keys and values are views into simulation.specs, so the map must not outlive it. For a
  // repeated query id the first text is kept.
  std::unordered_map<std::string_view, std::string_view> text_of;
  for (const QuerySpec& query : simulation.specs) text_of.try_emplace(query.id, query.query);
  std::vector<report::ExpectationLine> lines;
  lines.reserve(simulation.expectations.size());
  for (const ExpectationRow& row : simulation.expectations) {
    const auto text = text_of.find(row.query_id);
    lines.push_back({row.query_id, text == text_of.end() ? "" : std::string(text->second),
                     row.expected, row.best_rank, row.status == Expectation::Pass});
  }
  return lines;
}

// Puts each retrieval in exactly one band, so a query that is both weak and without a match counts
// only under none.
report::CoverageBands coverage_bands(const Simulation& simulation, const config::Config& config) {
  report::CoverageBands bands;
  bands.low_sim_threshold = config.low_sim_threshold;
  bands.no_match_threshold = config.no_match_threshold;
  for (const RetrievalResult& retrieval : simulation.retrievals) {
    const Top1Verdict verdict =
        top1_verdict(top1_score(retrieval), config.low_sim_threshold, config.no_match_threshold);
    if (verdict.no_match) {
      ++bands.none;
    } else if (verdict.weak) {
      ++bands.weak;
    } else {
      ++bands.good;
    }
  }
  return bands;
}

}  // namespace

void add_simulation_to_page(report::AuditPage& page, const Simulation& simulation,
                            const config::Config& config) {
  const SimSummary& summary = simulation.summary;
  // Summary rows are appended after those the page already has, while the charts, expectations and
  // coverage below replace what was there.
  page.summary.push_back({"Queries", std::to_string(simulation.retrievals.size())});
  page.summary.push_back(
      {"PASS / FAIL", fmt::format("{} / {}", simulation.passes, simulation.fails)});
  page.summary.push_back({"Average top-1", core::format_fixed(summary.avg_top1_similarity, 3)});
  page.summary.push_back({fmt::format("Weak (< {:.2f})", config.low_sim_threshold),
                          std::to_string(summary.low_similarity_queries)});
  page.summary.push_back({fmt::format("No match (< {:.2f})", config.no_match_threshold),
                          std::to_string(summary.no_match_queries)});
  page.top1_scores = top1_chart(simulation, config);
  page.top1_shares = share_chart(simulation, config);
  page.expectations = expectation_lines(simulation);
  page.coverage = coverage_bands(simulation, config);
}

}  // namespace korvane::retrieval
