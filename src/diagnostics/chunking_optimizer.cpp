#include "diagnostics/chunking_optimizer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <compare>
#include <exception>
#include <optional>
#include <tuple>
#include <utility>

#include "chunker/build_corpus.hpp"
#include "core/error.hpp"
#include "core/parallel.hpp"
#include "core/progress.hpp"
#include "core/text.hpp"
#include "diagnostics/chunk_diagnostics.hpp"
#include "embeddings/embedding_cache.hpp"
#include "ranking/line_keywords.hpp"
#include "retrieval/retrieval_findings.hpp"
#include "retrieval/simulation.hpp"

namespace korvane::diagnostics {
namespace {

void sort_unique(std::vector<std::uint64_t>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

// What every candidate shares, and the search itself.
//
// Each thread takes the next pair as soon as it is done with one: it chunks the documents and
// embeds the chunks the cache lacks, which only reads the cache; the vectors are then
// committed to the cache one pair after another in grid order, exactly as running the pairs
// one by one would add them (the cache file included), and the candidate is ranked alongside
// the others. An embedder without clones (a server) gets one thread, so that no text is sent
// twice.
class Search {
 public:
  Search(const std::filesystem::path& docs, const std::filesystem::path& queries,
         embeddings::Embedder& embedder)
      : docs_(docs), queries_path_(queries), embedder_(embedder) {}

  // The candidates of the pairs, in their order. The first error in that order ends the
  // search, after every pair before it has left the cache as it would have.
  std::vector<Candidate> evaluate(const std::vector<config::Config>& pairs) {
    if (pairs.empty()) return {};
    load_shared(pairs.front());
    std::vector<Work> work(pairs.size());
    std::vector<Candidate> candidates(pairs.size());
    const std::size_t threads = embedder_.clone_for_thread() ? core::thread_count() : 1;
    commits_left_ = pairs.size();
    core::Progress progress("optimize", pairs.size(), "candidates");
    core::ordered_pipeline(
        pairs.size(), threads,
        [&](std::size_t i) {
          progress.set_text(fmt::format("optimize: candidate {} of {}, chunk size {}, overlap {}",
                                        i + 1, pairs.size(), pairs[i].chunk_size,
                                        pairs[i].chunk_overlap));
          prepare(pairs[i], work[i]);
        },
        [&](std::size_t i) {
          commit(work[i]);
          --commits_left_;
        },
        [&](std::size_t i) {
          candidates[i] = rank(pairs[i], work[i].chunks, std::move(work[i].vectors));
          work[i] = Work();
          free_cache_once_committed();
        });
    return candidates;
  }

 private:
  struct Work {
    std::vector<chunker::Chunk> chunks;
    embeddings::PreparedVectors prepared;
    std::vector<embeddings::ChunkVector> vectors;
  };

  // The documents first, as a run of one pair reads them; then the cache and the keyword runs
  // of the documents' lines, side by side; then the query set and the lines containing each
  // query, found once for every pair's phrase matches, with every thread. An unreadable cache
  // or query file is reported where that run would meet it: after the first pair's chunking,
  // and after its vectors.
  void load_shared(const config::Config& first_pair) {
    corpus_.documents = chunker::load_normalized_documents(docs_);
    core::parallel_for(2, [&](std::size_t part) {
      if (part == 0) {
        shared_.emplace(corpus_.documents);
        return;
      }
      try {
        cache_.emplace(embeddings::load_cache(embeddings::cache_file_path(first_pair)));
      } catch (...) {
        cache_error_ = std::current_exception();
      }
    });
    try {
      queries_ = retrieval::load_queries(corpus_, queries_path_);
    } catch (...) {
      queries_error_ = std::current_exception();
      return;
    }
    std::vector<std::string> lowered;
    for (const auto& query : queries_) lowered.push_back(core::to_lower(query.query));
    shared_->query_lines = shared_->lines.lines_containing(lowered);
  }

  void prepare(const config::Config& pair, Work& work) {
    work.chunks = chunker::chunk_documents(corpus_.documents, pair);
    if (cache_error_) std::rethrow_exception(cache_error_);
    // A server gets one thread, so when its embedding fails every pair before this one has
    // committed already, and the vectors it kept are where a run of this pair leaves them.
    work.prepared = cache_->prepare(work.chunks, embedder_, pair);
  }

  // Runs one pair at a time, in grid order.
  void commit(Work& work) {
    work.vectors = cache_->commit(work.chunks, std::move(work.prepared));
    if (!query_set_) {
      if (queries_error_) std::rethrow_exception(queries_error_);
      query_set_ = retrieval::embed_queries(std::move(queries_), embedder_);
    }
  }

  // Every pair has committed, so nothing reads the cache again: the first thread to finish a
  // candidate after that frees it, while the others may still be ranking theirs. Freeing
  // hundreds of thousands of vectors takes a while, which one thread would otherwise spend
  // after the search.
  void free_cache_once_committed() {
    if (commits_left_ == 0 && !cache_freed_.exchange(true)) cache_->release();
  }

  Candidate rank(const config::Config& pair, const std::vector<chunker::Chunk>& chunks,
                 std::vector<embeddings::ChunkVector> chunk_vectors) const {
    auto retrievals = retrieval::rank_queries(chunks, std::move(chunk_vectors), *query_set_,
                                              pair.top_k, *shared_);
    const retrieval::Simulation simulation =
        retrieval::simulation_of(query_set_->specs, std::move(retrievals), pair);
    const ChunkStats stats = chunk_stats(corpus_.documents.size(), chunks, pair);

    Candidate candidate;
    candidate.chunk_size = pair.chunk_size;
    candidate.chunk_overlap = pair.chunk_overlap;
    candidate.avg_top1_similarity = simulation.summary.avg_top1_similarity;
    candidate.low_similarity_queries = simulation.summary.low_similarity_queries;
    candidate.no_match_queries = simulation.summary.no_match_queries;
    candidate.expectation_failures = simulation.fails;
    candidate.dominant_rate = retrieval::dominant_top1_rate(simulation.doc_counts).value_or(0.0F);
    candidate.documents = corpus_.documents.size();
    candidate.chunks = stats.chunks;
    candidate.large_chunks = stats.large_chunks;
    candidate.small_chunks = stats.small_chunks;
    candidate.score = candidate_score(candidate, pair.dominant_threshold);
    return candidate;
  }

  const std::filesystem::path& docs_;
  const std::filesystem::path& queries_path_;
  embeddings::Embedder& embedder_;
  chunker::Corpus corpus_;  // the documents, loaded once; each candidate chunks them apart
  std::vector<retrieval::QuerySpec> queries_;  // read once; embedded in the first commit
  std::exception_ptr queries_error_;
  // The keyword runs of the documents' lines and the lines containing each query, which
  // every candidate's ranking index reads.
  std::optional<ranking::SharedLines> shared_;
  std::optional<embeddings::SharedCache> cache_;
  std::exception_ptr cache_error_;
  std::atomic<std::size_t> commits_left_ = 0;
  std::atomic<bool> cache_freed_ = false;
  std::optional<retrieval::EmbeddedQueries> query_set_;
};

}  // namespace

void validate_grid(const ChunkingGrid& grid) {
  if (grid.chunk_sizes.empty()) throw core::Error("optimize requires at least one chunk size");
  if (grid.chunk_overlaps.empty()) {
    throw core::Error("optimize requires at least one chunk overlap");
  }
}

OptimizationResult optimize_chunking(const std::filesystem::path& docs,
                                     const std::filesystem::path& queries, ChunkingGrid grid,
                                     const config::Config& config, embeddings::Embedder& embedder) {
  sort_unique(grid.chunk_sizes);
  sort_unique(grid.chunk_overlaps);
  OptimizationResult result;
  std::vector<config::Config> pairs;
  std::exception_ptr invalid;
  for (const std::uint64_t size : grid.chunk_sizes) {
    for (const std::uint64_t overlap : grid.chunk_overlaps) {
      if (overlap >= size) {
        ++result.skipped;
        continue;
      }
      config::Config pair = config;
      pair.chunk_size = size;
      pair.chunk_overlap = overlap;
      try {
        config::validate_config(pair);
      } catch (...) {
        // The pairs before this one run first, as they would one by one.
        invalid = std::current_exception();
        break;
      }
      pairs.push_back(std::move(pair));
    }
    if (invalid) break;
  }
  result.candidates = Search(docs, queries, embedder).evaluate(pairs);
  if (invalid) std::rethrow_exception(invalid);
  rank_candidates(result.candidates);
  return result;
}

float candidate_score(const Candidate& candidate, float dominant_threshold) {
  float score = candidate.avg_top1_similarity * 100.0F;
  score -= 2.0F * static_cast<float>(candidate.low_similarity_queries);
  score -= 4.0F * static_cast<float>(candidate.no_match_queries);
  score -= 5.0F * static_cast<float>(candidate.expectation_failures);
  if (candidate.chunks > 0) {
    const auto badly_sized = static_cast<float>(candidate.large_chunks + candidate.small_chunks);
    score -= badly_sized / static_cast<float>(candidate.chunks) * 10.0F;
  }
  if (candidate.dominant_rate > dominant_threshold) {
    score -= (candidate.dominant_rate - dominant_threshold) * 40.0F;
  }
  return score;
}

void rank_candidates(std::vector<Candidate>& candidates) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    // The total order puts NaN scores in a fixed place (a positive NaN first).
    if (const auto order = std::strong_order(b.score, a.score); order != 0) return order < 0;
    return std::tie(a.expectation_failures, a.no_match_queries, a.low_similarity_queries,
                    a.chunk_size, a.chunk_overlap) <
           std::tie(b.expectation_failures, b.no_match_queries, b.low_similarity_queries,
                    b.chunk_size, b.chunk_overlap);
  });
}

core::JsonObject to_json(const Candidate& candidate) {
  core::JsonObject object;
  object.add("chunk_size", candidate.chunk_size)
      .add("chunk_overlap", candidate.chunk_overlap)
      .add("score", candidate.score)
      .add("avg_top1_similarity", candidate.avg_top1_similarity)
      .add("low_similarity_queries", candidate.low_similarity_queries)
      .add("no_match_queries", candidate.no_match_queries)
      .add("expectation_failures", candidate.expectation_failures)
      .add("dominant_rate", candidate.dominant_rate)
      .add("documents", candidate.documents)
      .add("chunks", candidate.chunks)
      .add("large_chunks", candidate.large_chunks)
      .add("small_chunks", candidate.small_chunks);
  return object;
}

}  // namespace korvane::diagnostics
