#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chunker/chunk.hpp"
#include "config/config.hpp"
#include "core/json.hpp"
#include "embeddings/embedder.hpp"
#include "embeddings/embedding_cache.hpp"
#include "ranking/line_keywords.hpp"
#include "retrieval/query_files.hpp"
#include "retrieval/scoring.hpp"

namespace korvane::retrieval {

// One ranked entry of a simulated query.
using RankedChunk = ScoredChunk;

// One simulated query, in query-set order; `ranked` holds at most top_k chunks, rank 1 first.
struct RetrievalResult {
  std::string query_id;
  std::string query_text;
  std::vector<RankedChunk> ranked;
};

struct DocFreq {
  std::string doc_id;
  std::uint64_t count = 0;
  bool operator==(const DocFreq&) const = default;
};

// Top-1 scores and winning documents over a query set.
struct SimSummary {
  std::uint64_t queries = 0;
  float avg_top1_similarity = 0.0F;
  std::uint64_t low_similarity_queries = 0;
  std::uint64_t no_match_queries = 0;
  std::vector<DocFreq> top1_freq;  // first-counted order, not sorted
  std::vector<DocFreq> top3_freq;
  std::vector<std::string> low_similarity_query_ids;
  std::vector<std::string> no_match_query_ids;
};

struct DocRank {
  std::string doc;
  std::uint64_t rank = 0;
  bool operator==(const DocRank&) const = default;
};

// Whether a query found one of the documents it expects within top_k.
enum class Expectation { Pass, Fail };
// "PASS" or "FAIL", as reports write it.
std::string_view expectation_label(Expectation status);

// The expectation check of one query that names expected documents.
struct ExpectationRow {
  std::string query_id;
  std::vector<std::string> expected;
  std::optional<std::uint64_t> best_rank;
  std::vector<std::string> top_docs;
  Expectation status = Expectation::Fail;
  // Both absent when the query has no retrieval.
  std::optional<std::vector<DocRank>> top_doc_ranks;
  std::optional<std::vector<DocRank>> expected_ranks;

  // Whether a retrieval of the query was found to check.
  bool retrieved() const { return top_doc_ranks.has_value(); }
};

// The configuration echo of a simulation report.
struct ReportConfig {
  std::uint64_t chunk_size = 0;
  std::uint64_t chunk_overlap = 0;
  std::uint64_t min_tokens = 0;
  std::uint64_t max_tokens = 0;
  std::uint64_t top_k = 0;
  float dominant_threshold = 0.0F;
  float low_sim_threshold = 0.0F;
  float no_match_threshold = 0.0F;
  std::string embedder;
  std::uint64_t seed = 0;
};

// Per-document counts that keep the order in which each document was first counted.
class DocCounter {
 public:
  void add(std::string_view doc);
  // 0 for a document never counted.
  std::uint64_t count(std::string_view doc) const;
  const std::vector<DocFreq>& freqs() const { return freqs_; }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<DocFreq> freqs_;
};

// How often each document is retrieved over a query set, counted once per query.
struct DocCounts {
  DocCounter top1;       // the query's rank-1 chunk is in the document
  DocCounter top3;       // one of its first three ranked chunks is
  DocCounter topk;       // any of its ranked chunks is
  float queries = 0.0F;  // every retrieval, ranked or not: the denominator of the rates

  float rate_top1(std::string_view doc) const;
  float rate_topk(std::string_view doc) const;
};

// A simulated query set with everything derived from it, each computed once: the findings,
// the gates and the reports of every command that simulates are functions of it.
struct Simulation {
  std::vector<QuerySpec> specs;
  std::vector<RetrievalResult> retrievals;
  DocCounts doc_counts;
  std::vector<ExpectationRow> expectations;
  std::uint64_t passes = 0;  // expectation rows that passed
  std::uint64_t fails = 0;   // and failed
  SimSummary summary;
};

// The document of a chunk id: the text before its first "#", or the whole id.
std::string_view doc_of_chunk(std::string_view chunk_id);

// The top-1 score of a retrieval: its rank-1 score, or 0.0 when nothing was ranked.
float top1_score(const RetrievalResult& retrieval);

// What a top-1 score makes a query: weak below low_sim_threshold, no match below
// no_match_threshold (both strictly). The one rule the summary, the gates and the JUnit report
// count by.
struct Top1Verdict {
  bool weak = false;
  bool no_match = false;
};
inline Top1Verdict top1_verdict(float score, float low_sim_threshold, float no_match_threshold) {
  return {score < low_sim_threshold, score < no_match_threshold};
}

// A query set with the vectors of its texts, ready to rank against any chunking of a corpus.
struct EmbeddedQueries {
  std::vector<QuerySpec> specs;
  std::vector<embeddings::Vector> vectors;  // one per query, unless the embedder returned fewer
};

// Loads the query set (derived from the corpus without a path) and embeds all its texts
// (embeddings::embed_texts: in one batch, or in parallel blocks through clones).
EmbeddedQueries embed_queries(const chunker::Corpus& corpus, embeddings::Embedder& embedder,
                              const std::optional<std::filesystem::path>& queries_path);
// The same for a query set already loaded.
EmbeddedQueries embed_queries(std::vector<QuerySpec> loaded, embeddings::Embedder& embedder);

// Ranks every query that has a vector against the chunks, top_k each, in query-set order.
std::vector<RetrievalResult> rank_queries(const std::vector<chunker::Chunk>& chunks,
                                          std::vector<embeddings::ChunkVector> chunk_vectors,
                                          const EmbeddedQueries& queries, std::uint64_t top_k);
// The same for one chunking of a search over many, whose chunks were cut from the documents of
// `shared` and whose queries are those of its query lines: the same result, sooner.
std::vector<RetrievalResult> rank_queries(const std::vector<chunker::Chunk>& chunks,
                                          std::vector<embeddings::ChunkVector> chunk_vectors,
                                          const EmbeddedQueries& queries, std::uint64_t top_k,
                                          const ranking::SharedLines& shared);

// Embeds the chunks (through the cache), then embed_queries and rank_queries. Returns the
// retrievals and the query specs.
std::pair<std::vector<RetrievalResult>, std::vector<QuerySpec>> run_queries(
    const chunker::Corpus& corpus, embeddings::Embedder& embedder,
    const std::optional<std::filesystem::path>& queries_path, const config::Config& config);

// run_queries, then simulation_of: the one simulation pipeline.
Simulation run_simulation(const chunker::Corpus& corpus, embeddings::Embedder& embedder,
                          const std::optional<std::filesystem::path>& queries_path,
                          const config::Config& config);

// Everything the configuration derives from ranked queries: document counts, expectation rows
// with top_k, and the summary with the weak and no-match thresholds.
Simulation simulation_of(std::vector<QuerySpec> specs, std::vector<RetrievalResult> retrievals,
                         const config::Config& config);

DocCounts count_docs(const std::vector<RetrievalResult>& retrievals);

// Weak and no-match counts (strict <), the mean top-1 score and the winning documents.
SimSummary summarize_simulation(const std::vector<RetrievalResult>& retrievals,
                                const DocCounts& doc_counts, float low_sim_threshold,
                                float no_match_threshold);

// One row per query with expected documents, in query-set order; a row passes when an
// expected document is ranked within top_k.
std::vector<ExpectationRow> build_expectations(const std::vector<QuerySpec>& specs,
                                               const std::vector<RetrievalResult>& retrievals,
                                               std::uint64_t top_k);

ReportConfig make_report_config(const config::Config& config);
// "size 400 overlap 40 | top_k 5 | thresholds low 0.35 no-match 0.25 | embedder Null": the
// configuration line of the text reports that simulate.
std::string describe_run_config(const config::Config& config);

core::JsonValue to_json(const RetrievalResult& retrieval);
core::JsonArray to_json(const std::vector<RetrievalResult>& retrievals);
core::JsonValue to_json(const SimSummary& summary);
core::JsonValue to_json(const ExpectationRow& row);
core::JsonArray to_json(const std::vector<ExpectationRow>& rows);
core::JsonValue to_json(const ReportConfig& report_config);

}  // namespace korvane::retrieval
