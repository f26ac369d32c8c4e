/*
 * Ranks a set of queries against a chunked corpus and derives the counts, expectation rows and
 * summary that reports and gates read. run_simulation calls run_queries, which embeds chunks and
 * queries and ranks them, then passes specs and retrievals to simulation_of. That step counts
 * documents first, because the summary copies its frequency lists from those counts. Retrievals
 * pair with specs by position while ranking, but expectations look them up by query id. The
 * to_json overloads at the end turn the results into report JSON.
 */
#include "retrieval/simulation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/parallel.hpp"
#include "core/progress.hpp"
#include "embeddings/embedding_cache.hpp"
#include "ranking/ranking_index.hpp"

namespace korvane::retrieval {

// index_ maps a document to its position in freqs_, and freqs_ holds the counts. Adding a, b, a
// leaves freqs_ as a: 2, b: 1, with index_ sending a to 0 and b to 1. Entries are never removed or
// reordered, which keeps the stored positions valid.
void DocCounter::add(std::string_view doc) {
  // The size is read before the push below, so it is the position the new entry will take. For a
  // known document try_emplace ignores it and returns the existing one.
  const auto [it, inserted] = index_.try_emplace(std::string(doc), freqs_.size());
  if (inserted) freqs_.push_back({std::string(doc), 0});
  ++freqs_[it->second].count;
}

// Looks up without inserting, so asking about an unknown document does not add it to the frequency
// lists.
std::uint64_t DocCounter::count(std::string_view doc) const {
  const auto it = index_.find(std::string(doc));
  return it == index_.end() ? 0 : freqs_[it->second].count;
}

// A document that wins 3 of 10 queries has rate 0.3, even if some of the 10 ranked nothing. Needs
// at least one counted retrieval, as 0 / 0 in floats is not a number.
float DocCounts::rate_top1(std::string_view doc) const {
  return static_cast<float>(top1.count(doc)) / queries;
}

float DocCounts::rate_topk(std::string_view doc) const {
  return static_cast<float>(topk.count(doc)) / queries;
}

// "guide.md#3" gives "guide.md". Without a "#", find returns npos and substr then takes the whole
// id. The result is a view into the argument and must not outlive it.
std::string_view doc_of_chunk(std::string_view chunk_id) {
  return chunk_id.substr(0, chunk_id.find('#'));
}

float top1_score(const RetrievalResult& retrieval) {
  return retrieval.ranked.empty() ? 0.0F : retrieval.ranked.front().score;
}

namespace {

// Shared by the expectation preview and the top-3 counts, so changing it shifts both, while the
// "top3" names in the reports stay.
constexpr std::size_t k_preview_depth = 3;

// The distinct documents of the first three ranked chunks, with the rank of each one's first
// chunk, in rank order.
std::vector<DocRank> top_doc_ranks(const RetrievalResult& retrieval) {
  std::vector<DocRank> docs;
  // Depth counts chunks, not documents, so fewer than three documents may come back: chunks
  // guide#0, guide#1, faq#0 give guide at rank 1 and faq at rank 3.
  const std::size_t depth = std::min(retrieval.ranked.size(), k_preview_depth);
  for (std::size_t i = 0; i < depth; ++i) {
    const auto& chunk = retrieval.ranked[i];
    const std::string_view doc = doc_of_chunk(chunk.chunk_id);
    const bool seen = std::any_of(docs.begin(), docs.end(),
                                  [&](const DocRank& known) { return known.doc == doc; });
    if (!seen) docs.push_back({std::string(doc), chunk.rank});
  }
  return docs;
}

// Stops at the first match, which is the document's best rank only because ranked is ordered from
// rank 1 up.
std::optional<std::uint64_t> first_rank_of(const RetrievalResult& retrieval, std::string_view doc) {
  for (const auto& chunk : retrieval.ranked) {
    if (doc_of_chunk(chunk.chunk_id) == doc) return chunk.rank;
  }
  return std::nullopt;
}

// Each query id with its first retrieval: one pass, so that looking every expectation up stays
// linear in the number of queries.
std::unordered_map<std::string_view, const RetrievalResult*> first_retrieval_by_id(
    const std::vector<RetrievalResult>& retrievals) {
  // Keys are views of the query ids and values point into the vector, so the retrievals must
  // neither move nor change while the map is used.
  std::unordered_map<std::string_view, const RetrievalResult*> by_id;
  by_id.reserve(retrievals.size());
  // try_emplace leaves an existing key alone, which is what makes the first retrieval win when an
  // id repeats.
  for (const RetrievalResult& retrieval : retrievals)
    by_id.try_emplace(retrieval.query_id, &retrieval);
  return by_id;
}

// The smallest rank of a ranked chunk whose document is expected, if any.
std::optional<std::uint64_t> best_expected_rank(const RetrievalResult& retrieval,
                                                const std::vector<std::string>& expected) {
  std::optional<std::uint64_t> best;
  for (const auto& chunk : retrieval.ranked) {
    const std::string_view doc = doc_of_chunk(chunk.chunk_id);
    if (std::find(expected.begin(), expected.end(), doc) == expected.end()) continue;
    // Compares ranks rather than relying on list order. With several expected documents the best
    // placed one decides.
    if (!best || chunk.rank < *best) best = chunk.rank;
  }
  return best;
}

}  // namespace

EmbeddedQueries embed_queries(const chunker::Corpus& corpus, embeddings::Embedder& embedder,
                              const std::optional<std::filesystem::path>& queries_path) {
  return embed_queries(load_queries(corpus, queries_path), embedder);
}

EmbeddedQueries embed_queries(std::vector<QuerySpec> loaded, embeddings::Embedder& embedder) {
  EmbeddedQueries queries;
  // The specs move into their final place before any view is taken. Views made earlier could
  // dangle, since moving short strings may relocate their characters.
  queries.specs = std::move(loaded);
  std::vector<std::string_view> texts;
  texts.reserve(queries.specs.size());
  for (const auto& query_spec : queries.specs) texts.emplace_back(query_spec.query);
  queries.vectors = embeddings::embed_texts(texts, embedder);
  return queries;
}

namespace {

// Ranks every query with a vector through `index`; lines_of(i) gives what
// RankingIndex::rank takes as the lines containing query i.
template <class LinesOf>
std::vector<RetrievalResult> rank_all(const ranking::RankingIndex& index,
                                      const EmbeddedQueries& queries, std::uint64_t top_k,
                                      LinesOf lines_of) {
  const auto& specs = queries.specs;
  // The embedder may return fewer vectors than there are queries. The trailing queries then get no
  // retrieval at all, and an expectation on one of them fails later for lack of a retrieval.
  const std::size_t ranked_queries = std::min(specs.size(), queries.vectors.size());
  // Sized up front so that blocks can assign by index without locking; appending would race and
  // lose the query-set order.
  std::vector<RetrievalResult> retrievals(ranked_queries);
  core::Progress progress("ranking", ranked_queries, "queries");
  // Each block of queries ranks with its own scratch into its own slots of the results.
  core::parallel_blocks(ranked_queries, 16, [&](std::size_t begin, std::size_t end) {
    ranking::RankingIndex::Scratch work;
    for (std::size_t i = begin; i < end; ++i) {
      // lines_of runs inside the blocks, so it may only read shared state, as both callers'
      // lambdas do.
      retrievals[i] = {specs[i].id, specs[i].query,
                       index.rank(specs[i].query, queries.vectors[i], top_k, work, lines_of(i))};
      progress.advance();
    }
  });
  return retrievals;
}

}  // namespace

std::vector<RetrievalResult> rank_queries(const std::vector<chunker::Chunk>& chunks,
                                          std::vector<embeddings::ChunkVector> chunk_vectors,
                                          const EmbeddedQueries& queries, std::uint64_t top_k) {
  const ChunksById by_id = chunks_by_id(chunks);
  const ranking::RankingIndex index(std::move(chunk_vectors), by_id);
  // No line information exists for this chunking, so each query passes an empty optional.
  return rank_all(index, queries, top_k,
                  [](std::size_t) { return std::optional<std::span<const std::uint32_t>>(); });
}

std::vector<RetrievalResult> rank_queries(const std::vector<chunker::Chunk>& chunks,
                                          std::vector<embeddings::ChunkVector> chunk_vectors,
                                          const EmbeddedQueries& queries, std::uint64_t top_k,
                                          const ranking::SharedLines& shared) {
  const ChunksById by_id = chunks_by_id(chunks);
  const ranking::RankingIndex index(std::move(chunk_vectors), by_id, shared.lines);
  return rank_all(index, queries, top_k, [&](std::size_t i) {
    // Stays empty when the query has no entry or its entry is unset. That is distinct from a
    // present but empty list, which would say that no line contains the query.
    std::optional<std::span<const std::uint32_t>> lines;
    if (i < shared.query_lines.size() && shared.query_lines[i]) lines = *shared.query_lines[i];
    return lines;
  });
}

std::pair<std::vector<RetrievalResult>, std::vector<QuerySpec>> run_queries(
    const chunker::Corpus& corpus, embeddings::Embedder& embedder,
    const std::optional<std::filesystem::path>& queries_path, const config::Config& config) {
  // Chunks first, so that embedding errors come before query-file errors.
  auto chunk_vectors = embeddings::embed_chunks(corpus.chunks, embedder, config);
  EmbeddedQueries queries = embed_queries(corpus, embedder, queries_path);
  // The chunk vectors are moved in, so they cannot be used after this call. The specs are still
  // needed by the caller and are moved out only in the return.
  auto retrievals = rank_queries(corpus.chunks, std::move(chunk_vectors), queries, config.top_k);
  return {std::move(retrievals), std::move(queries.specs)};
}

Simulation run_simulation(const chunker::Corpus& corpus, embeddings::Embedder& embedder,
                          const std::optional<std::filesystem::path>& queries_path,
                          const config::Config& config) {
  // The binding owns both parts of the returned pair, which lets the next line move them on
  // without copying.
  auto [retrievals, specs] = run_queries(corpus, embedder, queries_path, config);
  return simulation_of(std::move(specs), std::move(retrievals), config);
}

Simulation simulation_of(std::vector<QuerySpec> specs, std::vector<RetrievalResult> retrievals,
                         const config::Config& config) {
  Simulation simulation;
  // The derived parts read specs and retrievals, so they are all computed before the two moves at
  // the end; moving earlier would leave them counting emptied vectors.
  simulation.doc_counts = count_docs(retrievals);
  simulation.expectations = build_expectations(specs, retrievals, config.top_k);
  for (const ExpectationRow& row : simulation.expectations) {
    // The conditional yields the chosen counter itself, so the increment lands in the simulation.
    // Queries without expected documents have no row and count in neither: 10 queries with 4 rows
    // and 3 passes give passes 3, fails 1.
    ++(row.status == Expectation::Pass ? simulation.passes : simulation.fails);
  }
  simulation.summary = summarize_simulation(retrievals, simulation.doc_counts,
                                            config.low_sim_threshold, config.no_match_threshold);
  simulation.specs = std::move(specs);
  simulation.retrievals = std::move(retrievals);
  return simulation;
}

// Ranked chunks a#0, a#1, b#0, c#0 add one to top1 for a, to top3 for a and b, and to topk for a,
// b and c.
DocCounts count_docs(const std::vector<RetrievalResult>& retrievals) {
  DocCounts counts;
  // Set from all retrievals before empty ones are skipped, so queries that ranked nothing still
  // lower the rates.
  counts.queries = static_cast<float>(retrievals.size());
  // Holds views into the chunk ids of the current retrieval and is cleared for each query, reusing
  // its storage.
  std::vector<std::string_view> seen;
  for (const auto& retrieval : retrievals) {
    if (retrieval.ranked.empty()) continue;
    counts.top1.add(doc_of_chunk(retrieval.ranked.front().chunk_id));
    seen.clear();
    for (std::size_t i = 0; i < retrieval.ranked.size(); ++i) {
      const std::string_view doc = doc_of_chunk(retrieval.ranked[i].chunk_id);
      if (std::find(seen.begin(), seen.end(), doc) != seen.end()) continue;
      seen.push_back(doc);
      counts.topk.add(doc);
      // Runs only at a document's first appearance. That is enough, because a document first seen
      // at index 3 or later has no chunk among the first three.
      if (i < k_preview_depth) counts.top3.add(doc);
    }
  }
  return counts;
}

// Each retrieval contributes its top-1 score to the mean and is tested against both thresholds.
SimSummary summarize_simulation(const std::vector<RetrievalResult>& retrievals,
                                const DocCounts& doc_counts, float low_sim_threshold,
                                float no_match_threshold) {
  SimSummary summary;
  float sum = 0.0F;
  for (const auto& retrieval : retrievals) {
    const float score = top1_score(retrieval);
    // The two verdicts overlap: with thresholds 0.35 and 0.25, a score of 0.20 is weak and no
    // match, while 0.30 is only weak.
    const Top1Verdict verdict = top1_verdict(score, low_sim_threshold, no_match_threshold);
    if (verdict.weak) {
      ++summary.low_similarity_queries;
      summary.low_similarity_query_ids.push_back(retrieval.query_id);
    }
    if (verdict.no_match) {
      ++summary.no_match_queries;
      summary.no_match_query_ids.push_back(retrieval.query_id);
    }
    // A retrieval without ranked chunks adds 0.0 and still counts in the divisor: scores 0.8, 0.4
    // and nothing ranked average 0.4.
    sum += score;
  }
  summary.queries = retrievals.size();
  // Without retrievals the average keeps its default of 0.0 instead of dividing by zero.
  if (!retrievals.empty()) {
    summary.avg_top1_similarity = sum / static_cast<float>(retrievals.size());
  }
  summary.top1_freq = doc_counts.top1.freqs();
  summary.top3_freq = doc_counts.top3.freqs();
  return summary;
}

std::vector<ExpectationRow> build_expectations(const std::vector<QuerySpec>& specs,
                                               const std::vector<RetrievalResult>& retrievals,
                                               std::uint64_t top_k) {
  std::vector<ExpectationRow> rows;
  const auto retrieval_of = first_retrieval_by_id(retrievals);
  for (const auto& query_spec : specs) {
    // A query that expects nothing can neither pass nor fail, so it gets no row.
    if (query_spec.expect_docs.empty()) continue;
    ExpectationRow row;
    row.query_id = query_spec.id;
    row.expected = query_spec.expect_docs;
    // Fail stands unless the check at the end of the block succeeds, which also covers queries
    // without a retrieval.
    row.status = Expectation::Fail;
    // The lookup is by id, so specs that share an id are all checked against the first retrieval
    // carrying it.
    const auto found = retrieval_of.find(query_spec.id);
    if (found != retrieval_of.end()) {
      const RetrievalResult* retrieval = found->second;
      row.best_rank = best_expected_rank(*retrieval, query_spec.expect_docs);
      row.top_doc_ranks = top_doc_ranks(*retrieval);
      // top_docs repeats the names from top_doc_ranks in the same order; the two must stay in
      // step.
      for (const auto& doc : *row.top_doc_ranks) row.top_docs.push_back(doc.doc);
      // Makes the list present even if it stays empty, which tells "retrieved, but no expected
      // document ranked" from "not retrieved".
      row.expected_ranks.emplace();
      for (const auto& doc : query_spec.expect_docs) {
        // Entries follow the order of expect_docs, not of rank, and unranked documents are left
        // out. Expecting faq and guide with only guide ranked at 2 gives a single entry, guide at
        // 2.
        if (const auto rank = first_rank_of(*retrieval, doc)) {
          row.expected_ranks->push_back({doc, *rank});
        }
      }
      // The one rule for an expectation, which every report and count reads from the row.
      if (row.best_rank && *row.best_rank <= top_k) row.status = Expectation::Pass;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

ReportConfig make_report_config(const config::Config& config) {
  // Filled by position, so the order must match the fields of ReportConfig. Neighbouring values
  // share types, and a swapped pair would still compile.
  return {config.chunk_size,
          config.chunk_overlap,
          config.min_tokens,
          config.max_tokens,
          config.top_k,
          config.dominant_threshold,
          config.low_sim_threshold,
          config.no_match_threshold,
          config::describe_embedder(config.embedder),
          config.seed};
}

// Thresholds are rounded to two decimals for display, so 0.354 prints as 0.35; the comparisons use
// the unrounded values.
std::string describe_run_config(const config::Config& config) {
  return fmt::format(
      "size {} overlap {} | top_k {} | thresholds low {:.2f} no-match {:.2f} | embedder {}",
      config.chunk_size, config.chunk_overlap, config.top_k, config.low_sim_threshold,
      config.no_match_threshold, config::describe_embedder(config.embedder));
}

namespace {

// Writes the name under "doc_id", unlike the DocRank overload below, which uses "doc". Readers of
// the JSON depend on each key as it stands.
core::JsonValue to_json(const DocFreq& freq) {
  core::JsonObject object;
  object.add("doc_id", freq.doc_id).add("count", freq.count);
  return object;
}

core::JsonValue to_json(const DocRank& rank) {
  core::JsonObject object;
  object.add("doc", rank.doc).add("rank", rank.rank);
  return object;
}

core::JsonValue to_json(const RankedChunk& chunk) {
  core::JsonObject object;
  object.add("chunk_id", chunk.chunk_id).add("score", chunk.score).add("rank", chunk.rank);
  return object;
}

// Element overloads from this unnamed namespace are declared above the template so that it finds
// them by ordinary lookup. RankedChunk is a name taken from ranking, so argument-dependent lookup
// cannot be counted on to find its overload if it moves below.
template <class T>
core::JsonArray to_json_list(const std::vector<T>& items) {
  core::JsonArray array;
  array.reserve(items.size());
  for (const auto& item : items) array.push_back(to_json(item));
  return array;
}

}  // namespace

core::JsonValue to_json(const RetrievalResult& retrieval) {
  core::JsonObject object;
  object.add("query_id", retrieval.query_id)
      .add("query_text", retrieval.query_text)
      .add("ranked", to_json_list(retrieval.ranked));
  return object;
}

core::JsonArray to_json(const std::vector<RetrievalResult>& retrievals) {
  return to_json_list(retrievals);
}

// Frequency lists keep first-counted order, and both id lists keep retrieval order, so equal runs
// produce equal arrays.
core::JsonValue to_json(const SimSummary& summary) {
  core::JsonObject object;
  object.add("queries", summary.queries)
      .add("avg_top1_similarity", summary.avg_top1_similarity)
      .add("low_similarity_queries", summary.low_similarity_queries)
      .add("no_match_queries", summary.no_match_queries)
      .add("top1_freq", to_json_list(summary.top1_freq))
      .add("top3_freq", to_json_list(summary.top3_freq))
      .add("low_similarity_query_ids", core::to_json_array(summary.low_similarity_query_ids))
      .add("no_match_query_ids", core::to_json_array(summary.no_match_query_ids));
  return object;
}

// Shared by the text report and the JSON rows, so both spell a status the same way.
std::string_view expectation_label(Expectation status) {
  return status == Expectation::Pass ? "PASS" : "FAIL";
}

core::JsonValue to_json(const ExpectationRow& row) {
  core::JsonObject object;
  object.add("query_id", row.query_id)
      .add("expected", core::to_json_array(row.expected))
      .add("best_rank", row.best_rank)
      .add("top_docs", core::to_json_array(row.top_docs))
      .add("status", expectation_label(row.status));
  // These two keys are left out entirely for a query without a retrieval, whereas best_rank is
  // added in either case.
  if (row.top_doc_ranks) object.add("top_doc_ranks", to_json_list(*row.top_doc_ranks));
  if (row.expected_ranks) object.add("expected_ranks", to_json_list(*row.expected_ranks));
  return object;
}

core::JsonArray to_json(const std::vector<ExpectationRow>& rows) { return to_json_list(rows); }

// Echoes all ten settings, including the token limits, dominant threshold and seed that
// describe_run_config leaves out of its one-line form.
core::JsonValue to_json(const ReportConfig& report_config) {
  core::JsonObject object;
  object.add("chunk_size", report_config.chunk_size)
      .add("chunk_overlap", report_config.chunk_overlap)
      .add("min_tokens", report_config.min_tokens)
      .add("max_tokens", report_config.max_tokens)
      .add("top_k", report_config.top_k)
      .add("dominant_threshold", report_config.dominant_threshold)
      .add("low_sim_threshold", report_config.low_sim_threshold)
      .add("no_match_threshold", report_config.no_match_threshold)
      .add("embedder", report_config.embedder)
      .add("seed", report_config.seed);
  return object;
}

}  // namespace korvane::retrieval
