/*
 * Derives findings from the corpus alone, without queries: metadata keys that documents lack, and
 * topics with too large or too small a share of the chunks. Both functions count first and build a
 * finding only when a limit is crossed. The ids behind a finding are gathered in a second pass,
 * and only under Detail::Ids.
 */
#include "diagnostics/corpus_findings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace korvane::diagnostics {

using report::Finding;
using report::Severity;

std::vector<Finding> required_metadata_findings(const chunker::Corpus& corpus,
                                                const config::Config& config,
                                                report::Detail detail) {
  std::vector<Finding> findings;
  const std::size_t documents = corpus.documents.size();
  for (const std::string& key : config.required_metadata) {
    const auto lacking = static_cast<std::size_t>(
        std::count_if(corpus.documents.begin(), corpus.documents.end(),
                      [&](const loader::Document& doc) { return !doc.metadata.contains(key); }));
    // A key that no document lacks gives no finding, which also covers an empty corpus.
    if (lacking == 0) continue;
    // Integer arithmetic keeps the majority test exact: 2 of 4 documents compares 4 > 4 and stays
    // Low, while 3 of 4 compares 6 > 4 and is High.
    findings.push_back({2 * lacking > documents ? Severity::High : Severity::Low,
                        "MISSING_METADATA",
                        fmt::format("{} docs missing {}", lacking, key),
                        {}});
    if (detail == report::Detail::Ids) {
      report::Subjects subjects{"doc_ids", {}, {}};
      for (const loader::Document& doc : corpus.documents) {
        if (!doc.metadata.contains(key)) subjects.ids.push_back(doc.id);
      }
      findings.back().subjects = std::move(subjects);
    }
  }
  return findings;
}

namespace {

// The view points into the chunk's own heading, or at a literal, so the corpus must outlive it.
// Chunks without headings share a topic with chunks whose first heading is "general".
std::string_view topic_of(const chunker::Chunk& chunk) {
  return chunk.headings.empty() ? std::string_view("general") : chunk.headings.front();
}

}  // namespace

std::vector<Finding> topic_findings(const chunker::Corpus& corpus, report::Detail detail) {
  // Topic -> chunk count, in the order each topic is first met.
  std::vector<std::pair<std::string_view, std::uint64_t>> topics;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const auto& chunk : corpus.chunks) {
    const std::string_view topic = topic_of(chunk);
    // The index maps a topic to its position in the vector, which keeps first-met order that the
    // hash map would lose. A new topic gets the current size as its position, just before it is
    // appended there.
    const auto [it, inserted] = index.try_emplace(topic, topics.size());
    if (inserted) topics.emplace_back(topic, 0);
    ++topics[it->second].second;
  }
  std::vector<Finding> findings;
  const auto total = static_cast<float>(corpus.chunks.size());
  for (const auto& [topic, count] : topics) {
    // The total cannot be zero here, since a topic exists only if some chunk supplied it. Both
    // limits are exclusive: 2 of 5 chunks (40%) and 1 of 20 (5%) give no finding.
    const float share = static_cast<float>(count) / total;
    if (share > 0.4F) {
      findings.push_back({Severity::Medium,
                          "TOPIC_DOMINANCE",
                          fmt::format("{} topic dominates corpus ({:.0f}%)", topic, share * 100.0F),
                          {}});
    } else if (share < 0.05F) {
      findings.push_back({Severity::Low,
                          "TOPIC_LOW_COVERAGE",
                          fmt::format("{} coverage very low ({:.0f}%)", topic, share * 100.0F),
                          {}});
    } else {
      continue;
    }
    if (detail == report::Detail::Ids) {
      report::Subjects subjects{"chunk_ids", {}, {}};
      for (const auto& chunk : corpus.chunks) {
        if (topic_of(chunk) == topic) subjects.ids.push_back(chunk.id);
      }
      findings.back().subjects = std::move(subjects);
    }
  }
  return findings;
}

}  // namespace korvane::diagnostics
