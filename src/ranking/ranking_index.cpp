/*
 * Turns chunk vectors and their chunks into per-slot data once, then scores the slots against each
 * query and returns the best. Construction first fixes the slots, one per vector whose chunk is
 * known, and the text pass then fills postings and phrase filter under the same slot numbers. A
 * query is lower-cased, its keyword overlap, phrase marks and similarities are written to the
 * scratch, and these are blended into scores and sort keys for the top-k selection. The scoring
 * step reads what the three before it wrote, so it has to come after them.
 */
#include "ranking/ranking_index.hpp"

#include <algorithm>

#include "core/lanes.hpp"
#include "core/parallel.hpp"
#include "core/text.hpp"
#include "ranking/keyword_runs.hpp"
#include "ranking/score_formula.hpp"
#include "ranking/top_k.hpp"

namespace korvane::ranking {

using core::FloatLanes;
using core::k_lanes;

ChunksById chunks_by_id(const std::vector<chunker::Chunk>& chunks) {
  ChunksById by_id;
  by_id.reserve(chunks.size());
  // On a duplicate id the value becomes the later chunk, but the key still views the earlier
  // chunk's id, so both chunks have to stay alive.
  for (const chunker::Chunk& chunk : chunks) by_id.insert_or_assign(chunk.id, &chunk);
  return by_id;
}

RankingIndex::RankingIndex(const std::vector<embeddings::ChunkVector>& chunk_vectors,
                           const ChunksById& chunks) {
  place_vectors(chunk_vectors, chunks);
  index_texts(nullptr);
}

RankingIndex::RankingIndex(std::vector<embeddings::ChunkVector>&& chunk_vectors,
                           const ChunksById& chunks)
    : owned_(std::move(chunk_vectors)) {
  // Reads owned_, since the parameter has been moved from. The spans kept by the columns point
  // into the buffers of owned_, which must not be changed from here on except by
  // free_column_vectors.
  place_vectors(owned_, chunks);
  free_column_vectors();
  index_texts(nullptr);
}

RankingIndex::RankingIndex(std::vector<embeddings::ChunkVector>&& chunk_vectors,
                           const ChunksById& chunks, const LineKeywords& known_lines)
    : owned_(std::move(chunk_vectors)) {
  place_vectors(owned_, chunks);
  free_column_vectors();
  index_texts(&known_lines);
}

void RankingIndex::place_vectors(const std::vector<embeddings::ChunkVector>& chunk_vectors,
                                 const ChunksById& chunks) {
  // The parallel lookup writes one element per vector, and the serial pass below packs the hits in
  // input order. With three vectors and the middle one's chunk unknown, slots 0 and 1 stand for
  // vectors 0 and 2.
  std::vector<const chunker::Chunk*> found(chunk_vectors.size(), nullptr);
  core::parallel_for(chunk_vectors.size(), [&](std::size_t i) {
    const auto chunk = chunks.find(chunk_vectors[i].chunk_id);
    if (chunk != chunks.end()) found[i] = chunk->second;
  });
  std::vector<std::span<const float>> vectors;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i] == nullptr) continue;
    chunks_.push_back(found[i]);
    vectors.emplace_back(chunk_vectors[i].vector);
  }
  length_penalty_.resize(chunks_.size());
  core::parallel_for(chunks_.size(), [&](std::size_t slot) {
    // 1000 tokens give (1000 - 800) / 800 = 0.25, and from 1040 tokens on the cap of 0.3 holds.
    length_penalty_[slot] = length_penalty(chunks_[slot]->token_count);
  });
  vectors_ = VectorColumns(std::move(vectors));
}

// Only the vectors of the per-pair slots are read again; the memory freed here is reused by
// the text index.
void RankingIndex::free_column_vectors() {
  // Buffers are recognised by address: sorted here, then searched for each owned vector. Vectors
  // that got no slot are not in the list and are freed as well.
  std::vector<const float*> still_read;
  for (const std::uint32_t slot : vectors_.dense_slots()) {
    still_read.push_back(vectors_.vector(slot).data());
  }
  std::sort(still_read.begin(), still_read.end());
  for (embeddings::ChunkVector& pair : owned_) {
    // The id served the lookup in place_vectors; results take theirs from the chunk. Swapping with
    // an empty string gives up the buffer, which clear() need not do.
    std::string().swap(pair.chunk_id);
    if (!std::binary_search(still_read.begin(), still_read.end(), pair.vector.data())) {
      // The span of a column slot keeps its size, which similarity still uses, but its elements
      // must not be read after this.
      embeddings::Vector().swap(pair.vector);
    }
  }
}

// Blocks of slots are read in parallel, each with tokens of its own, and merged in slot order
// as they come in. Pair sets hash token bytes, not ids, so they need no merge.
void RankingIndex::index_texts(const LineKeywords* known_lines) {
  const std::size_t count = chunks_.size();
  std::vector<std::string_view> texts(count);
  for (std::size_t slot = 0; slot < count; ++slot) texts[slot] = chunks_[slot]->text;
  // Has to be set before the blocks run, because both readers take their pair writers from it.
  phrases_ = PhraseFilter(std::move(texts));
  // Blocks write disjoint elements, so no lock is needed. A slot for which whole_lines has no
  // value gets the pair 0, 0.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slot_lines(known_lines ? count : 0);
  std::vector<KeywordPostings::Block> blocks = core::map_blocks<KeywordPostings::Block>(
      count, 8,
      [&](std::size_t begin, std::size_t end) {
        std::size_t bytes = 0;
        for (std::size_t slot = begin; slot < end; ++slot) bytes += chunks_[slot]->text.size();
        KeywordPostings::Block block(static_cast<std::uint32_t>(begin), end - begin, bytes);
        // One buffer per block, reused from slot to slot and not shared between threads.
        std::string ascii_lowered;
        for (auto slot = static_cast<std::uint32_t>(begin); slot < end; ++slot) {
          if (known_lines == nullptr || !read_known_lines(slot, *known_lines, block)) {
            read_text(slot, ascii_lowered, block);
          }
          if (known_lines != nullptr) {
            slot_lines[slot] = known_lines->whole_lines(*chunks_[slot])
                                   .value_or(std::pair<std::uint32_t, std::uint32_t>());
          }
          block.end_slot();
        }
        block.close();
        return block;
      },
      [&](KeywordPostings::Block& block) { postings_.merge(block); });
  postings_.fill(blocks, count);
  // Needs the lines of all slots, so it waits until the blocks are done.
  if (known_lines != nullptr) phrases_.index_whole_lines(known_lines->line_count(), slot_lines);
}

// The keyword runs of one slot's lower-cased text, into the block's tokens and the slot's
// pair set.
void RankingIndex::read_text(std::uint32_t slot, std::string& ascii_lowered,
                             KeywordPostings::Block& block) {
  const std::string_view text = chunks_[slot]->text;
  // For ASCII text to_lower is exactly the A-Z mapping.
  const bool ascii_text = core::ascii_lower_into(text, ascii_lowered);
  std::string lowered_copy;
  if (!ascii_text) lowered_copy = core::to_lower(text);
  // A view of whichever buffer was filled; the tokens below point into it.
  const std::string_view lowered = ascii_text ? std::string_view(ascii_lowered) : lowered_copy;

  PhraseFilter::PairWriter pairs = phrases_.pair_writer(slot);
  for_each_keyword_run(lowered, [&](KeywordRun run) {
    const std::string_view token(lowered.data() + run.begin, run.size());
    if (run.size() < k_min_keyword_length) {
      // A run too short for a keyword gets no posting and reaches the pair set by its first byte.
      pairs.single(token[0]);
    } else {
      // Hashed once, for both the block's interner and the pair set.
      const std::size_t hash = TokenInterner::hash_of(token);
      block.add(slot, block.intern(token, hash));
      pairs.keyword(hash);
    }
  });
  if (!ascii_text && !core::is_ascii_lowering(text, lowered_copy)) {
    // Moving the copy invalidates the view and its tokens, so this comes after the loop over the
    // runs.
    phrases_.keep_lowered(slot, std::move(lowered_copy));
  }
}

// read_text for a slot whose runs the known lines hold; false, with nothing read, when they
// do not.
bool RankingIndex::read_known_lines(std::uint32_t slot, const LineKeywords& known_lines,
                                    KeywordPostings::Block& block) {
  const auto found = known_lines.find(*chunks_[slot]);
  // Leaves before a pair writer is taken, so read_text can start on an untouched slot.
  if (!found) return false;
  const TokenInterner& known = known_lines.tokens();
  PhraseFilter::PairWriter pairs = phrases_.pair_writer(slot);
  for (const std::uint32_t run : *found) {
    // A run is either a flagged single byte, held in the low eight bits, or a token id of the
    // known lines' interner.
    if ((run & LineKeywords::k_single) != 0) {
      pairs.single(static_cast<char>(run & 0xFFU));
      continue;
    }
    // Ids differ between interners, so the known id is translated to the block's own. Hashes agree
    // everywhere, so the pair set gets what read_text would have written.
    block.add(slot, block.intern(known, run));
    pairs.keyword(known.hash(run));
  }
  return true;
}

// Every slot's score and its key, eight slots at a time with the same operations in the same
// order as one by one. The similarity is finite and about 1 at most, so the total is finite
// too.
void RankingIndex::score_slots(std::span<const float> boosts, std::uint32_t everywhere,
                               Scratch& work) const {
  const std::size_t count = chunks_.size();
  work.scores.resize(count);
  work.keys.resize(count);
  // The count common to all slots is added to the slot's own. With four query tokens, 1 of its own
  // and 1 everywhere pick boosts[2], which is 2 / 4 * 0.15 = 0.075.
  const auto boost_of = [&](std::uint32_t slot) { return boosts[work.overlap[slot] + everywhere]; };
  const auto phrase_of = [&](std::uint32_t slot) {
    return phrase_boost(work.phrase.matched_at(slot));
  };
  std::uint32_t slot = 0;
  for (; slot + k_lanes <= count; slot += k_lanes) {
    FloatLanes boost;
    FloatLanes phrase;
    for (std::uint32_t lane = 0; lane < k_lanes; ++lane) {
      boost[lane] = boost_of(slot + lane);
      phrase[lane] = phrase_of(slot + lane);
    }
    const FloatLanes score = blended_total(core::load_lanes(work.similarities.data() + slot), boost,
                                           phrase, core::load_lanes(length_penalty_.data() + slot));
    core::store_lanes(work.scores.data() + slot, score);
    core::store_lanes(work.keys.data() + slot, core::total_order_keys(score));
  }
  // The rest that fills no whole group: of 19 slots, 16 go through the lanes and 16 to 18 come
  // here, so no load runs past the arrays.
  for (; slot < count; ++slot) {
    work.scores[slot] = blended_total(work.similarities[slot], boost_of(slot), phrase_of(slot),
                                      length_penalty_[slot]);
    work.keys[slot] = core::total_order_key(work.scores[slot]);
  }
}

std::vector<ScoredChunk> RankingIndex::rank(
    std::string_view query_text, std::span<const float> query_vector, std::uint64_t top_k,
    Scratch& work, std::optional<std::span<const std::uint32_t>> lines_with_query) const {
  // The query tokens are views into this string, so it must stay unchanged while they are in use.
  const std::string lowered_query = core::to_lower(query_text);

  // Keyword overlap through the postings of the query's distinct tokens; the boost depends
  // only on the overlap count.
  std::vector<std::string_view> query_tokens;
  for_each_keyword_run(lowered_query, [&](KeywordRun run) {
    if (run.size() >= k_min_keyword_length) {
      query_tokens.emplace_back(lowered_query.data() + run.begin, run.end - run.begin);
    }
  });
  // Sorting brings repeats together for unique, so a word repeated in the query counts once in
  // both the overlap and the divisor.
  std::sort(query_tokens.begin(), query_tokens.end());
  query_tokens.erase(std::unique(query_tokens.begin(), query_tokens.end()), query_tokens.end());
  work.overlap.resize(chunks_.size());
  const std::uint32_t everywhere = postings_.count_overlap(query_tokens, work.overlap);
  // One entry for each possible overlap, zero included. A query without keywords leaves the single
  // entry 0.
  std::vector<float> boosts(query_tokens.size() + 1);
  for (std::size_t k = 0; k < boosts.size(); ++k) boosts[k] = keyword_boost(k, query_tokens.size());

  phrases_.mark_matches(lowered_query, lines_with_query, postings_, work.phrase);
  vectors_.similarities(query_vector, work.vectors, work.similarities);
  score_slots(boosts, everywhere, work);

  // The minimum is taken in 64 bits before narrowing, so a huge top_k cannot wrap. A top_k of 0 or
  // an empty index gives an empty result.
  const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(top_k, chunks_.size()));
  select_top(work.keys, keep, work.order);
  std::vector<ScoredChunk> ranked;
  ranked.reserve(work.order.size());
  for (std::size_t i = 0; i < work.order.size(); ++i) {
    const std::uint32_t slot = work.order[i];
    ranked.push_back({chunks_[slot]->id, i + 1, work.scores[slot]});
  }
  return ranked;
}

}  // namespace korvane::ranking
