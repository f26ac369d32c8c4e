#include "diagnostics/chunking_optimizer.hpp"

#include <algorithm>
#include <climits>
#include <compare>
#include <exception>
#include <tuple>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "chunker/build_corpus.hpp"
#include "core/error.hpp"
#include "core/parallel.hpp"
#include "diagnostics/chunk_diagnostics.hpp"
#include "embeddings/embedding_cache.hpp"
#include "retrieval/retrieval_findings.hpp"
#include "retrieval/simulation.hpp"

namespace korvane::diagnostics {
namespace {

// Each candidate allocates and frees about as much memory as the one before. glibc returns
// the freed top of the heap to the system, and the next candidate then pays a page fault for
// every page again (a seventh of the search on a virtual machine); keep it for reuse instead.
void keep_freed_memory() {
#ifdef __GLIBC__
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

void sort_unique(std::vector<std::uint64_t>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

// What every candidate shares. Each piece is loaded when the first candidate needs it, at the
// point where a run of that one pair would load it, so errors surface in the same order.
//
// Candidates are evaluated in waves of up to one per thread. Within a wave each candidate is
// chunked and embedded against the cache as it was before the wave, which is only read; the
// vectors are then committed to the cache one candidate after another in grid order, exactly
// as running them one by one would add them (the cache file included), and the candidates
// are ranked in parallel again. An embedder without clones (a server) gets waves of one, so
// that no text is sent twice.
class SharedInputs {
 public:
  SharedInputs(const std::filesystem::path& docs, const std::filesystem::path& queries,
               embeddings::Embedder& embedder)
      : docs_(docs), queries_path_(queries), embedder_(embedder) {}

  std::size_t wave_size() const { return embedder_.clone_for_thread() ? core::thread_count() : 1; }

  // Appends the candidates of the pairs, in their order; the first error in that order ends
  // the search, after every pair before it has left the cache as it would have.
  void evaluate(const std::vector<config::Config>& pairs, std::vector<Candidate>& candidates) {
    if (pairs.empty()) return;
    if (!corpus_) {
      corpus_.emplace().documents = chunker::load_normalized_documents(docs_);
      known_lines_.emplace(corpus_->documents);
    }

    struct Work {
      std::vector<chunker::Chunk> chunks;
      embeddings::PreparedVectors prepared;
      std::vector<embeddings::ChunkVector> vectors;
      std::exception_ptr error;
    };
    std::vector<Work> work(pairs.size());
    core::parallel_for(pairs.size(), [&](std::size_t i) {
      try {
        work[i].chunks = chunker::chunk_documents(corpus_->documents, pairs[i]);
      } catch (...) {
        work[i].error = std::current_exception();
      }
    });
    if (work.front().error) std::rethrow_exception(work.front().error);
    if (!cache_) cache_ = embeddings::load_cache(embeddings::cache_file_path(pairs.front()));
    core::parallel_for(pairs.size(), [&](std::size_t i) {
      if (work[i].error) return;
      try {
        work[i].prepared =
            embeddings::prepare_chunk_vectors(work[i].chunks, embedder_, pairs[i], *cache_);
      } catch (...) {
        work[i].error = std::current_exception();
      }
    });
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (work[i].error) std::rethrow_exception(work[i].error);
      work[i].vectors =
          embeddings::commit_chunk_vectors(work[i].chunks, std::move(work[i].prepared), *cache_);
      if (!query_set_) {
        // The query set reads the corpus as this candidate chunked it.
        corpus_->chunks = std::move(work[i].chunks);
        query_set_ = retrieval::embed_queries(*corpus_, embedder_, queries_path_);
        work[i].chunks = std::move(corpus_->chunks);
        corpus_->chunks.clear();
      }
    }

    std::vector<Candidate> evaluated(pairs.size());
    core::parallel_for(pairs.size(), [&](std::size_t i) {
      evaluated[i] = rank(pairs[i], work[i].chunks, std::move(work[i].vectors));
    });
    for (Candidate& candidate : evaluated) candidates.push_back(candidate);
  }

 private:
  Candidate rank(const config::Config& pair, const std::vector<chunker::Chunk>& chunks,
                 std::vector<embeddings::ChunkVector> chunk_vectors) const {
    auto retrievals = retrieval::rank_queries(chunks, std::move(chunk_vectors), *query_set_,
                                              pair.top_k, &*known_lines_);
    const retrieval::Simulation simulation =
        retrieval::simulation_of(query_set_->specs, std::move(retrievals), pair);
    const ChunkStats stats = chunk_stats(corpus_->documents.size(), chunks, pair);

    Candidate candidate;
    candidate.chunk_size = pair.chunk_size;
    candidate.chunk_overlap = pair.chunk_overlap;
    candidate.avg_top1_similarity = simulation.summary.avg_top1_similarity;
    candidate.low_similarity_queries = simulation.summary.low_similarity_queries;
    candidate.no_match_queries = simulation.summary.no_match_queries;
    candidate.expectation_failures = simulation.fails;
    candidate.dominant_rate = retrieval::dominant_top1_rate(simulation.doc_counts).value_or(0.0F);
    candidate.documents = corpus_->documents.size();
    candidate.chunks = stats.chunks;
    candidate.large_chunks = stats.large_chunks;
    candidate.small_chunks = stats.small_chunks;
    candidate.score = candidate_score(candidate, pair.dominant_threshold);
    return candidate;
  }

  const std::filesystem::path& docs_;
  const std::filesystem::path& queries_path_;
  embeddings::Embedder& embedder_;
  std::optional<chunker::Corpus> corpus_;  // documents loaded once; chunks per candidate
  // The keyword runs of the documents' lines, which every candidate's ranking index reads.
  std::optional<retrieval::LineKeywords> known_lines_;
  std::optional<embeddings::EmbeddingCache> cache_;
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
  keep_freed_memory();
  sort_unique(grid.chunk_sizes);
  sort_unique(grid.chunk_overlaps);
  SharedInputs shared(docs, queries, embedder);
  const std::size_t wave_size = shared.wave_size();
  OptimizationResult result;
  std::vector<config::Config> wave;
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
        const std::exception_ptr invalid = std::current_exception();
        shared.evaluate(wave, result.candidates);
        std::rethrow_exception(invalid);
      }
      wave.push_back(std::move(pair));
      if (wave.size() == wave_size) {
        shared.evaluate(wave, result.candidates);
        wave.clear();
      }
    }
  }
  shared.evaluate(wave, result.candidates);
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
