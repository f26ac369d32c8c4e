#include "retrieval/ranking_index.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "core/parallel.hpp"
#include "core/text.hpp"
#include "retrieval/keyword_runs.hpp"
#include "retrieval/score_formula.hpp"

namespace korvane::retrieval {

namespace {

// Eight slots' floats, added and multiplied lane by lane with the usual rounding.
constexpr std::size_t k_lanes = 8;
using Lanes = float __attribute__((vector_size(k_lanes * sizeof(float))));

// Turns a float's bits into a signed integer whose order is the IEEE total order of the float
// (-0 below +0): one float's, or lane by lane, several.
template <class Bits>
void to_total_order_key(Bits& bits) {
  bits ^= (bits >> 31) & 0x7fffffff;
}

std::int32_t total_order_key(float value) {
  auto bits = std::bit_cast<std::int32_t>(value);
  to_total_order_key(bits);
  return bits;
}

// One-character runs are not interned; in pair sets they stand for their character, with bit
// 32 set (other runs stand for the hash of their bytes).
std::uint64_t single_key(char c) {
  return (std::uint64_t{1} << 32) | static_cast<unsigned char>(c);
}

std::uint64_t run_key(std::string_view run) {
  return run.size() < k_min_keyword_length ? single_key(run[0]) : TokenInterner::hash_of(run);
}

std::size_t pair_bit(std::uint64_t first, std::uint64_t second) {
  return ((first * 0x9E3779B97F4A7C15ULL + second) * 0xC2B2AE3D27D4EB4FULL) >> 54;
}

void set_pair(std::uint64_t* bits, std::uint64_t first, std::uint64_t second) {
  const std::size_t bit = pair_bit(first, second);
  bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

bool has_bit(const std::uint64_t* bits, std::size_t bit) {
  return ((bits[bit / 64] >> (bit % 64)) & 1U) != 0;
}

bool is_ascii_lowering(std::string_view text, std::string_view lowered) {
  if (text.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (core::ascii_lower(text[i]) != lowered[i]) return false;
  }
  return true;
}

}  // namespace

RankingIndex::RankingIndex(const std::vector<embeddings::ChunkVector>& chunk_vectors,
                           const ChunksById& chunks) {
  add_slots(chunk_vectors, chunks);
  build_columns();
  build_texts(nullptr);
}

RankingIndex::RankingIndex(std::vector<embeddings::ChunkVector>&& chunk_vectors,
                           const ChunksById& chunks, const LineKeywords* known_lines)
    : owned_(std::move(chunk_vectors)) {
  add_slots(owned_, chunks);
  build_columns();
  // Only the vectors of the per-pair slots are read again; the memory freed here is reused
  // by the text index.
  std::vector<const float*> still_read;
  for (std::uint32_t slot : dense_slots_) still_read.push_back(slots_[slot].vector.data());
  std::sort(still_read.begin(), still_read.end());
  for (embeddings::ChunkVector& pair : owned_) {
    std::string().swap(pair.chunk_id);
    if (!std::binary_search(still_read.begin(), still_read.end(), pair.vector.data())) {
      embeddings::Vector().swap(pair.vector);
    }
  }
  build_texts(known_lines);
}

void RankingIndex::add_slots(const std::vector<embeddings::ChunkVector>& chunk_vectors,
                             const ChunksById& chunks) {
  std::vector<Slot> found(chunk_vectors.size());
  core::parallel_for(chunk_vectors.size(), [&](std::size_t i) {
    const embeddings::ChunkVector& pair = chunk_vectors[i];
    const auto chunk = chunks.find(pair.chunk_id);
    if (chunk == chunks.end()) return;
    float cc = 0.0F;
    for (float c : pair.vector) cc += c * c;
    found[i] = {chunk->second, pair.vector, cc, false};
  });
  std::erase_if(found, [](const Slot& slot) { return slot.chunk == nullptr; });
  slots_ = std::move(found);
  sqrt_cc_.resize(slots_.size());
  length_penalty_.resize(slots_.size());
  core::parallel_for(slots_.size(), [&](std::size_t slot) {
    sqrt_cc_[slot] = std::sqrt(slots_[slot].cc);
    length_penalty_[slot] = length_penalty(slots_[slot].chunk->token_count);
  });
}

// The keyword tokens of one block of slots, in the block's own ids: each slot's distinct
// tokens, slot after slot, and how many slots hold each token. Postings are filled from these
// once every list's length is known, so no list grows by copying, and telling a repeat within
// a slot apart reads a small array instead of the far end of a list.
struct RankingIndex::TextBlock {
  std::uint32_t first_slot = 0;
  TokenInterner tokens;
  std::vector<std::uint32_t> slot_tokens;
  std::vector<std::size_t> slot_ends;     // per slot of the block, its end in slot_tokens
  std::vector<std::uint32_t> slots_with;  // block token id -> slots holding it
  std::vector<std::uint32_t> last_slot;   // block token id -> the last slot that held it
  std::vector<std::uint32_t> known_ids;   // token id of the known lines -> block id, or k_none
  // From merge_tokens: block token id -> our id, and where the block's part of that token's
  // list starts.
  std::vector<std::uint32_t> ours;
  std::vector<std::uint32_t> part_begins;
};

// Adds the keyword runs of one slot's text, in order, to its block's tokens and to the
// slot's pair set.
class RankingIndex::SlotRuns {
 public:
  SlotRuns(std::uint32_t slot, std::uint64_t* pairs, TextBlock& block)
      : slot_(slot), pairs_(pairs), block_(block) {}

  void keyword(std::uint32_t id, std::uint64_t hash) {
    if (id == block_.slots_with.size()) {
      block_.slots_with.push_back(0);
      block_.last_slot.push_back(TokenInterner::k_none);
    }
    if (block_.last_slot[id] != slot_) {
      block_.last_slot[id] = slot_;
      ++block_.slots_with[id];
      block_.slot_tokens.push_back(id);
    }
    pair_with(hash);
  }
  void single(char c) { pair_with(single_key(c)); }

 private:
  void pair_with(std::uint64_t key) {
    if (has_previous_) set_pair(pairs_, previous_, key);
    previous_ = key;
    has_previous_ = true;
  }

  std::uint32_t slot_;
  std::uint64_t* pairs_;
  TextBlock& block_;
  std::uint64_t previous_ = 0;
  bool has_previous_ = false;
};

// Blocks of slots are indexed in parallel, each with tokens of its own, and their tokens
// merged in slot order as the blocks come in. Pair sets hash token bytes, not ids, so they
// need no merge.
void RankingIndex::build_texts(const LineKeywords* known_lines) {
  const std::size_t count = slots_.size();
  pair_bits_.assign(count * k_pair_words, 0);
  lowered_.assign(count, std::string());
  ascii_lowered_.assign(count, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slot_lines(known_lines ? count : 0);
  std::vector<std::uint32_t> lengths;  // our token id -> slots holding it
  std::vector<TextBlock> blocks = core::map_blocks<TextBlock>(
      count, 8,
      [&](std::size_t begin, std::size_t end) {
        TextBlock block;
        block.first_slot = static_cast<std::uint32_t>(begin);
        // A keyword token takes two bytes and a separator, so this bound keeps the list from
        // being copied as it grows; pages never written are never touched.
        std::size_t bytes = 0;
        for (std::size_t slot = begin; slot < end; ++slot) bytes += slots_[slot].chunk->text.size();
        block.slot_tokens.reserve(bytes / 3 + (end - begin));
        std::string ascii_lowered;
        for (auto slot = static_cast<std::uint32_t>(begin); slot < end; ++slot) {
          if (known_lines == nullptr || !index_known_lines(slot, *known_lines, block)) {
            index_text(slot, ascii_lowered, block);
          }
          if (known_lines != nullptr) {
            slot_lines[slot] = known_lines->whole_lines(*slots_[slot].chunk)
                                   .value_or(std::pair<std::uint32_t, std::uint32_t>());
          }
          block.slot_ends.push_back(block.slot_tokens.size());
        }
        std::vector<std::uint32_t>().swap(block.last_slot);
        std::vector<std::uint32_t>().swap(block.known_ids);
        return block;
      },
      [&](TextBlock& block) { merge_tokens(block, lengths); });
  fill_postings(blocks, lengths);
  build_token_orders();
  build_complements();
  if (known_lines != nullptr) index_whole_lines(known_lines->line_count(), slot_lines);
}

void RankingIndex::index_whole_lines(
    std::size_t line_count,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& slot_lines) {
  whole_lines_.assign(slots_.size(), 0);
  line_slot_begins_.assign(line_count + 1, 0);
  for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
    const auto [first, end] = slot_lines[slot];
    whole_lines_[slot] = first < end ? 1 : 0;
    for (std::uint32_t line = first; line < end; ++line) ++line_slot_begins_[line + 1];
  }
  std::partial_sum(line_slot_begins_.begin(), line_slot_begins_.end(), line_slot_begins_.begin());
  line_slots_.resize(line_slot_begins_.back());
  std::vector<std::size_t> next(line_slot_begins_.begin(), line_slot_begins_.end() - 1);
  for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
    const auto [first, end] = slot_lines[slot];
    for (std::uint32_t line = first; line < end; ++line) line_slots_[next[line]++] = slot;
  }
}

// Blocks come here in slot order, and their tokens are interned in it, which gives every
// token the id a single pass would have: the order in which the slots first use them. The
// first block's ids are ours as they stand. Each block then owns the part of every token's
// list after the parts of the blocks before it, so lists come out ascending.
void RankingIndex::merge_tokens(TextBlock& block, std::vector<std::uint32_t>& lengths) {
  const bool first = block.first_slot == 0;
  block.ours.resize(block.tokens.size());
  block.part_begins.resize(block.tokens.size());
  for (std::uint32_t id = 0; id < block.tokens.size(); ++id) {
    const std::uint32_t our =
        first ? id : tokens_.intern(block.tokens.token(id), block.tokens.hash(id));
    if (our == lengths.size()) lengths.push_back(0);
    block.ours[id] = our;
    block.part_begins[id] = lengths[our];
    lengths[our] += block.slots_with[id];
  }
  // Past here only our ids are read: the block's own tokens go, so that the blocks still
  // waiting for the fill do not hold a copy of the vocabulary each.
  if (first) tokens_ = std::move(block.tokens);
  block.tokens = TokenInterner();
  std::vector<std::uint32_t>().swap(block.slots_with);
}

void RankingIndex::fill_postings(std::vector<TextBlock>& blocks,
                                 const std::vector<std::uint32_t>& lengths) {
  postings_.resize(lengths.size());
  core::parallel_blocks(lengths.size(), 4, [&](std::size_t begin, std::size_t end) {
    for (std::size_t id = begin; id < end; ++id) postings_[id].resize(lengths[id]);
  });
  core::parallel_for(blocks.size(), [&](std::size_t b) {
    TextBlock& block = blocks[b];
    std::vector<std::uint32_t>& next = block.part_begins;
    std::size_t at = 0;
    for (std::size_t i = 0; i < block.slot_ends.size(); ++i) {
      const auto slot = static_cast<std::uint32_t>(block.first_slot + i);
      for (; at < block.slot_ends[i]; ++at) {
        const std::uint32_t id = block.slot_tokens[at];
        postings_[block.ours[id]][next[id]++] = slot;
      }
    }
    std::vector<std::uint32_t>().swap(block.slot_tokens);
  });
}

void RankingIndex::index_text(std::uint32_t slot, std::string& ascii_lowered, TextBlock& block) {
  const chunker::Chunk* chunk = slots_[slot].chunk;
  // For ASCII text to_lower is exactly the A-Z mapping.
  const bool ascii_text = core::ascii_lower_into(chunk->text, ascii_lowered);
  std::string lowered_copy;
  if (!ascii_text) lowered_copy = core::to_lower(chunk->text);
  const std::string_view lowered = ascii_text ? std::string_view(ascii_lowered) : lowered_copy;

  SlotRuns runs(slot, pair_bits_.data() + std::size_t{slot} * k_pair_words, block);
  for_each_keyword_run(lowered, [&](KeywordRun run) {
    const std::string_view token(lowered.data() + run.begin, run.size());
    if (run.size() < k_min_keyword_length) {
      runs.single(token[0]);
    } else {
      const std::uint32_t id = block.tokens.intern(token);
      runs.keyword(id, block.tokens.hash(id));
    }
  });
  const bool ascii = ascii_text || is_ascii_lowering(chunk->text, lowered_copy);
  ascii_lowered_[slot] = ascii ? 1 : 0;
  if (!ascii) lowered_[slot] = std::move(lowered_copy);
}

// index_text for a slot whose runs the known lines hold; false, with nothing indexed, when
// they do not.
bool RankingIndex::index_known_lines(std::uint32_t slot, const LineKeywords& known_lines,
                                     TextBlock& block) {
  const auto found = known_lines.find(*slots_[slot].chunk);
  if (!found) return false;
  const TokenInterner& known = known_lines.tokens();
  if (block.known_ids.size() != known.size()) {
    block.known_ids.assign(known.size(), TokenInterner::k_none);
  }
  SlotRuns runs(slot, pair_bits_.data() + std::size_t{slot} * k_pair_words, block);
  for (const std::uint32_t run : *found) {
    if ((run & LineKeywords::k_single) != 0) {
      runs.single(static_cast<char>(run & 0xFFU));
      continue;
    }
    std::uint32_t& id = block.known_ids[run];
    if (id == TokenInterner::k_none) id = block.tokens.intern(known.token(run), known.hash(run));
    runs.keyword(id, known.hash(run));
  }
  ascii_lowered_[slot] = 1;
  return true;
}

void RankingIndex::build_complements() {
  const std::size_t count = slots_.size();
  for (std::uint32_t id = 0; id < postings_.size(); ++id) {
    const std::vector<std::uint32_t>& postings = postings_[id];
    if (postings.size() * 2 <= count) continue;
    std::vector<std::uint32_t>& absent = complements_[id];
    absent.reserve(count - postings.size());
    auto next = postings.begin();
    for (std::uint32_t slot = 0; slot < count; ++slot) {
      if (next != postings.end() && *next == slot) {
        ++next;
      } else {
        absent.push_back(slot);
      }
    }
  }
}

void RankingIndex::build_columns() {
  std::unordered_map<std::size_t, std::size_t> lengths;
  std::size_t most = 0;
  for (const Slot& s : slots_) {
    const std::size_t seen = ++lengths[s.vector.size()];
    if (seen > most || (seen == most && s.vector.size() > column_dim_)) {
      most = seen;
      column_dim_ = s.vector.size();
    }
  }
  stride_ = (slots_.size() + k_lanes - 1) / k_lanes * k_lanes;
  columns_.assign(column_dim_ * stride_, 0.0F);
  core::parallel_for(slots_.size(), [&](std::size_t slot) {
    const std::span<const float> v = slots_[slot].vector;
    const bool finite = std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
    if (v.size() != column_dim_ || !finite) return;
    for (std::size_t j = 0; j < column_dim_; ++j) columns_[j * stride_ + slot] = v[j];
    slots_[slot].columnar = true;
  });
  for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
    if (!slots_[slot].columnar) dense_slots_.push_back(slot);
  }
}

namespace {

// The token read from its last byte to its first.
bool reversed_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

}  // namespace

void RankingIndex::build_token_orders() {
  by_prefix_.resize(tokens_.size());
  std::iota(by_prefix_.begin(), by_prefix_.end(), 0U);
  by_suffix_ = by_prefix_;
  // The two orders are sorted side by side.
  core::parallel_for(2, [&](std::size_t order) {
    if (order == 0) {
      std::sort(by_prefix_.begin(), by_prefix_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return tokens_.token(a) < tokens_.token(b);
      });
    } else {
      std::sort(by_suffix_.begin(), by_suffix_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return reversed_less(tokens_.token(a), tokens_.token(b));
      });
    }
  });
}

// Visits the ids of the tokens starting with `run` (or ending with it, for `suffix`), which
// are one range of the matching order; stops when visit returns false.
template <class Visit>
void RankingIndex::for_each_token_with_edge(std::string_view run, bool suffix,
                                            Visit&& visit) const {
  const std::vector<std::uint32_t>& order = suffix ? by_suffix_ : by_prefix_;
  auto it = std::partition_point(order.begin(), order.end(), [&](std::uint32_t id) {
    const std::string_view token = tokens_.token(id);
    return suffix ? reversed_less(token, run) : token < run;
  });
  for (; it != order.end(); ++it) {
    const std::string_view token = tokens_.token(*it);
    if (suffix ? !token.ends_with(run) : !token.starts_with(run)) return;
    if (!visit(*it)) return;
  }
}

// One dot product accumulated over the common length in element order.
void RankingIndex::dense_dot(std::uint32_t slot, std::span<const float> query,
                             Scratch& work) const {
  const std::span<const float> chunk = slots_[slot].vector;
  const std::size_t n = std::min(query.size(), chunk.size());
  float dot = 0.0F;
  for (std::size_t i = 0; i < n; ++i) dot += query[i] * chunk[i];
  work.dots[slot] = dot;
}

// The dot products of the query with every chunk vector, each accumulated over the common
// length in element order. A sum starting at +0 never becomes -0, so adding q*c = ±0 for a
// zero query element and a finite chunk element leaves it unchanged: the column slots skip
// those elements. Each remaining element is applied to a block of slots at a time (one lane
// per slot, the same operations in the same order as the per-pair loop).
void RankingIndex::compute_dots(std::span<const float> query, Scratch& work) const {
  const std::size_t count = slots_.size();
  work.dots.assign(stride_, 0.0F);
  const std::size_t n = std::min(query.size(), column_dim_);
  work.nonzero.clear();
  for (std::size_t j = 0; j < n; ++j) {
    if (query[j] != 0.0F) work.nonzero.push_back(static_cast<std::uint32_t>(j));  // NaN included
  }
  constexpr std::size_t k_block = 2048;
  float* dots = work.dots.data();
  for (std::size_t begin = 0; begin < stride_; begin += k_block) {
    const std::size_t end = std::min(stride_, begin + k_block);
    for (std::uint32_t j : work.nonzero) {
      const float q = query[j];
      const float* column = columns_.data() + j * stride_;
      for (std::size_t s = begin; s < end; s += k_lanes) {
        Lanes d;
        Lanes c;
        std::memcpy(&d, dots + s, sizeof d);
        std::memcpy(&c, column + s, sizeof c);
        d += q * c;
        std::memcpy(dots + s, &d, sizeof d);
      }
    }
  }
  for (std::uint32_t slot : dense_slots_) dense_dot(slot, query, work);
  work.dots.resize(count);
}

// cosine_similarity from the slot's dot product, with the chunk's sum of squares taken from
// the index when the whole chunk vector takes part (the same sum in the same order).
inline float RankingIndex::similarity(std::uint32_t slot, std::size_t query_size,
                                      const Scratch& work) const {
  const Slot& s = slots_[slot];
  const std::span<const float> chunk = s.vector;
  const std::size_t n = std::min(query_size, chunk.size());
  if (n == 0) return 0.0F;
  float cc = s.cc;
  float sqrt_cc = sqrt_cc_[slot];
  if (n < chunk.size()) {
    cc = 0.0F;
    if (s.columnar) {
      for (std::size_t i = 0; i < n; ++i) {
        const float c = columns_[i * stride_ + slot];
        cc += c * c;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) cc += chunk[i] * chunk[i];
    }
    sqrt_cc = std::sqrt(cc);
  }
  return cosine_from_parts(work.dots[slot], sqrt_cc, work.sqrt_qq_prefix[n]);
}

// Every slot's score and its key. A slot held in columns compares its whole vector whenever
// the query is at least as long, so those take one norm of the query and are scored eight at
// a time with the same operations in the same order as one by one. There a zero norm on
// either side makes the quotient infinite or NaN, so testing it for finiteness (x - x is 0
// exactly when x is finite) also gives similarity's 0 for those.
void RankingIndex::score_slots(std::size_t query_size, std::span<const float> boosts,
                               std::uint32_t everywhere, Scratch& work) const {
  const std::size_t count = slots_.size();
  work.scores.resize(count);
  work.keys.resize(count);
  const auto phrase_of = [&](std::uint32_t slot) {
    return phrase_boost(work.all_match || work.matched_stamp[slot] == work.stamp);
  };
  // The similarity is finite and about 1 at most, so the total is finite too.
  const auto score_one = [&](std::uint32_t slot) {
    const float sim = similarity(slot, query_size, work);
    const float boost = boosts[work.overlap[slot] + everywhere];
    work.scores[slot] = blended_total(sim, boost, phrase_of(slot), length_penalty_[slot]);
    work.keys[slot] = total_order_key(work.scores[slot]);
  };

  std::uint32_t slot = 0;
  if (column_dim_ > 0 && query_size >= column_dim_) {
    using Mask = std::int32_t __attribute__((vector_size(k_lanes * sizeof(float))));
    const float sqrt_qq = work.sqrt_qq_prefix[column_dim_];
    for (; slot + k_lanes <= count; slot += k_lanes) {
      Lanes dots;
      Lanes sqrt_cc;
      Lanes penalty;
      std::memcpy(&dots, work.dots.data() + slot, sizeof dots);
      std::memcpy(&sqrt_cc, sqrt_cc_.data() + slot, sizeof sqrt_cc);
      std::memcpy(&penalty, length_penalty_.data() + slot, sizeof penalty);
      Lanes boost;
      Lanes phrase;
      for (std::uint32_t lane = 0; lane < k_lanes; ++lane) {
        boost[lane] = boosts[work.overlap[slot + lane] + everywhere];
        phrase[lane] = phrase_of(slot + lane);
      }
      const Lanes sim = cosine_from_parts(dots, sqrt_cc, Lanes{} + sqrt_qq);
      const Lanes score = blended_total(sim, boost, phrase, penalty);
      Mask key;
      std::memcpy(&key, &score, sizeof key);
      to_total_order_key(key);
      std::memcpy(work.scores.data() + slot, &score, sizeof score);
      std::memcpy(work.keys.data() + slot, &key, sizeof key);
    }
    for (const std::uint32_t dense : dense_slots_) score_one(dense);
  }
  for (; slot < count; ++slot) score_one(slot);
}

void RankingIndex::check_phrase(std::uint32_t slot, std::string_view lowered_query,
                                Scratch& work) const {
  if (work.checked_stamp[slot] == work.stamp) return;
  work.checked_stamp[slot] = work.stamp;
  // The query is never empty here. Lower-cased copies are searched with memmem, whose
  // two-way search, unlike find's first-byte scan, does not slow down on texts full of the
  // query's first letter.
  const std::string_view text = lowered_[slot];
  const bool found =
      ascii_lowered_[slot] != 0
          ? core::ascii_lowered_contains(slots_[slot].chunk->text, lowered_query)
          : memmem(text.data(), text.size(), lowered_query.data(), lowered_query.size()) != nullptr;
  if (found) work.matched_stamp[slot] = work.stamp;
}

// The pairs of adjacent runs that a chunk containing the query holds. Two runs inside the query
// are whole tokens of the chunk, so the chunk has the bit of their pair. The run that starts
// the query ends a token of the chunk, and the run that ends it starts one: the chunk has the
// bit of the pair such a run forms with its neighbour, unless that token is longer than the
// run. The chunks with a longer token are found through the postings of those tokens, while
// they are few.
struct RankingIndex::PhrasePairs {
  std::uint64_t inside[k_pair_words] = {};
  struct AtEdge {
    std::size_t bit;
    bool longer_first;  // or a longer token for the query's first run
    bool longer_last;   // or a longer token for the query's last run
  };
  std::vector<AtEdge> at_edges;
  bool first_any = false;  // too many longer tokens to list: every chunk may have one
  bool last_any = false;

  bool admits(std::uint32_t slot, const RankingIndex& index, const Scratch& work) const {
    const std::uint64_t* bits = index.pair_bits_.data() + std::size_t{slot} * k_pair_words;
    for (std::size_t w = 0; w < k_pair_words; ++w) {
      if ((bits[w] & inside[w]) != inside[w]) return false;
    }
    return std::all_of(at_edges.begin(), at_edges.end(), [&](const AtEdge& pair) {
      return has_bit(bits, pair.bit) ||
             (pair.longer_first && (first_any || work.longer_first[slot] == work.stamp)) ||
             (pair.longer_last && (last_any || work.longer_last[slot] == work.stamp));
    });
  }
};

RankingIndex::PhrasePairs RankingIndex::phrase_pairs(std::string_view lowered_query,
                                                     Scratch& work) const {
  std::vector<KeywordRun> runs;
  for_each_keyword_run(lowered_query, [&](KeywordRun run) { runs.push_back(run); });
  const auto text = [&](KeywordRun run) { return lowered_query.substr(run.begin, run.size()); };
  PhrasePairs pairs;
  if (runs.size() < 2) return pairs;
  const bool first_at_edge = runs.front().begin == 0;
  const bool last_at_edge = runs.back().end == lowered_query.size();
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    const std::uint64_t first = run_key(text(runs[i]));
    const std::uint64_t second = run_key(text(runs[i + 1]));
    const bool longer_first = i == 0 && first_at_edge;
    const bool longer_last = i + 2 == runs.size() && last_at_edge;
    if (longer_first || longer_last) {
      pairs.at_edges.push_back({pair_bit(first, second), longer_first, longer_last});
    } else {
      set_pair(pairs.inside, first, second);
    }
  }
  // Marks the chunks holding a token longer than the run with it at that edge; false when
  // that would read more postings than twice the chunks (a check of every chunk's text costs
  // far more).
  const auto mark_longer = [&](std::string_view run, bool suffix,
                               std::vector<std::uint32_t>& marks) {
    if (run.size() < k_min_keyword_length) return false;
    std::vector<std::uint32_t> ids;
    std::size_t cost = 0;
    const std::size_t limit = 2 * slots_.size();
    for_each_token_with_edge(run, suffix, [&](std::uint32_t id) {
      if (tokens_.token(id).size() == run.size()) return true;
      ids.push_back(id);
      cost += postings_[id].size();
      return cost <= limit;
    });
    if (cost > limit) return false;
    for (const std::uint32_t id : ids) {
      for (const std::uint32_t slot : postings_[id]) marks[slot] = work.stamp;
    }
    return true;
  };
  if (first_at_edge) pairs.first_any = !mark_longer(text(runs.front()), true, work.longer_first);
  if (last_at_edge) pairs.last_any = !mark_longer(text(runs.back()), false, work.longer_last);
  return pairs;
}

// Marks the chunks whose lower-cased text contains the lower-cased query. Any ASCII
// alphanumeric run of the query of two or more characters lies inside one keyword token of
// every matching chunk: exactly that token when the run is bounded inside the query on both
// sides, a token ending with it when it starts the query, starting with it when it ends the
// query, containing it when it is the whole query. So only the postings of those tokens need
// the exact check: those of the run whose tokens cover the fewest chunks, less the chunks
// missing an interior run's token. A query without such a run is checked against every chunk.
void RankingIndex::mark_phrase_matches(std::string_view lowered_query,
                                       const std::vector<std::uint32_t>* lines_with_query,
                                       Scratch& work) const {
  if (++work.stamp == 0) {
    std::fill(work.checked_stamp.begin(), work.checked_stamp.end(), 0);
    std::fill(work.matched_stamp.begin(), work.matched_stamp.end(), 0);
    std::fill(work.longer_first.begin(), work.longer_first.end(), 0);
    std::fill(work.longer_last.begin(), work.longer_last.end(), 0);
    work.stamp = 1;
  }
  work.all_match = lowered_query.empty();
  if (work.all_match) return;

  // Chunks of whole lines contain the query when one of their lines does; only the others
  // are checked.
  const bool by_lines = lines_with_query != nullptr && !whole_lines_.empty();
  if (by_lines) {
    for (const std::uint32_t line : *lines_with_query) {
      for (std::size_t at = line_slot_begins_[line]; at < line_slot_begins_[line + 1]; ++at) {
        work.matched_stamp[line_slots_[at]] = work.stamp;
      }
    }
  }
  const PhrasePairs pairs = phrase_pairs(lowered_query, work);
  const auto has_pairs = [&](std::uint32_t slot) {
    return !(by_lines && whole_lines_[slot] != 0) && pairs.admits(slot, *this, work);
  };

  // Candidate token ids of the best run so far, and how many postings they hold.
  std::vector<std::uint32_t> best_ids;
  std::size_t best_cost = SIZE_MAX;
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> required;  // tokens every matching chunk has exactly
  for_each_keyword_run(lowered_query, [&](KeywordRun found) {
    if (found.size() < k_min_keyword_length || best_cost == 0) return;
    const std::string_view run = lowered_query.substr(found.begin, found.end - found.begin);
    const bool at_start = found.begin == 0;
    const bool at_end = found.end == lowered_query.size();
    ids.clear();
    std::size_t cost = 0;
    if (!at_start && !at_end) {
      if (const std::uint32_t id = tokens_.find(run); id != TokenInterner::k_none) {
        ids.push_back(id);
        cost = postings_[id].size();
        required.push_back(id);
      }
    } else if (at_start != at_end) {
      for_each_token_with_edge(run, at_start, [&](std::uint32_t id) {
        ids.push_back(id);
        cost += postings_[id].size();
        return cost < best_cost;
      });
    } else {  // the whole query
      for (std::uint32_t id = 0; id < tokens_.size() && cost < best_cost; ++id) {
        const std::string_view token = tokens_.token(id);
        if (token.find(run) == std::string_view::npos) continue;
        ids.push_back(id);
        cost += postings_[id].size();
      }
    }
    if (cost < best_cost) {
      best_cost = cost;
      best_ids.swap(ids);
    }
  });

  if (best_cost == SIZE_MAX) {
    for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
      if (has_pairs(slot)) check_phrase(slot, lowered_query, work);
    }
    return;
  }
  // A candidate lacking any of the interior tokens cannot match; the rarest are tried first.
  std::sort(required.begin(), required.end(), [&](std::uint32_t a, std::uint32_t b) {
    return postings_[a].size() < postings_[b].size();
  });
  const auto has_required = [&](std::uint32_t slot) {
    return std::all_of(required.begin(), required.end(), [&](std::uint32_t id) {
      return std::binary_search(postings_[id].begin(), postings_[id].end(), slot);
    });
  };
  for (std::uint32_t id : best_ids) {
    for (std::uint32_t slot : postings_[id]) {
      if (has_pairs(slot) && has_required(slot)) check_phrase(slot, lowered_query, work);
    }
  }
}

std::vector<ScoredChunk> RankingIndex::rank(
    std::string_view query_text, std::span<const float> query_vector, std::uint64_t top_k,
    Scratch& work, const std::vector<std::uint32_t>* lines_with_query) const {
  const std::size_t count = slots_.size();
  if (work.overlap.size() != count) {
    work.overlap.assign(count, 0);
    work.checked_stamp.assign(count, 0);
    work.matched_stamp.assign(count, 0);
    work.longer_first.assign(count, 0);
    work.longer_last.assign(count, 0);
    work.stamp = 0;
  }
  const std::string lowered_query = core::to_lower(query_text);

  // Keyword overlap through the postings of the query's distinct tokens.
  std::vector<std::string_view> query_tokens;
  for_each_keyword_run(lowered_query, [&](KeywordRun run) {
    if (run.size() >= k_min_keyword_length) {
      query_tokens.emplace_back(lowered_query.data() + run.begin, run.end - run.begin);
    }
  });
  std::sort(query_tokens.begin(), query_tokens.end());
  query_tokens.erase(std::unique(query_tokens.begin(), query_tokens.end()), query_tokens.end());
  std::fill(work.overlap.begin(), work.overlap.end(), 0);
  // Counts wrap around below zero for common tokens; adding `everywhere` brings every slot
  // back to its true count.
  std::uint32_t everywhere = 0;
  for (std::string_view token : query_tokens) {
    const std::uint32_t id = tokens_.find(token);
    if (id == TokenInterner::k_none) continue;
    if (const auto common = complements_.find(id); common != complements_.end()) {
      ++everywhere;
      for (std::uint32_t slot : common->second) --work.overlap[slot];
    } else {
      for (std::uint32_t slot : postings_[id]) ++work.overlap[slot];
    }
  }
  // The keyword boost depends only on the overlap count.
  std::vector<float> boosts(query_tokens.size() + 1);
  for (std::size_t k = 0; k < boosts.size(); ++k) boosts[k] = keyword_boost(k, query_tokens.size());

  mark_phrase_matches(lowered_query, lines_with_query, work);

  work.qq_prefix.assign(query_vector.size() + 1, 0.0F);
  for (std::size_t i = 0; i < query_vector.size(); ++i) {
    work.qq_prefix[i + 1] = work.qq_prefix[i] + query_vector[i] * query_vector[i];
  }
  work.sqrt_qq_prefix.resize(work.qq_prefix.size());
  for (std::size_t n = 0; n < work.qq_prefix.size(); ++n)
    work.sqrt_qq_prefix[n] = std::sqrt(work.qq_prefix[n]);

  compute_dots(query_vector, work);
  score_slots(query_vector.size(), boosts, everywhere, work);

  // Highest score first; equal scores keep their chunk-vector order, as a stable sort would.
  const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(top_k, count));
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    return work.keys[a] != work.keys[b] ? work.keys[a] > work.keys[b] : a < b;
  };
  constexpr std::size_t k_scan_limit = 64;
  if (keep <= k_scan_limit) {
    // One pass keeping the best so far in order: a later slot enters only with a strictly
    // higher key than the last kept one, since on equal keys the earlier slot stays ahead.
    work.order.clear();
    for (std::uint32_t slot = 0; slot < count && keep > 0; ++slot) {
      if (work.order.size() == keep && work.keys[slot] <= work.keys[work.order.back()]) continue;
      if (work.order.size() == keep) work.order.pop_back();
      const auto at = std::upper_bound(work.order.begin(), work.order.end(), slot, before);
      work.order.insert(at, slot);
    }
  } else {
    work.order.resize(count);
    std::iota(work.order.begin(), work.order.end(), 0U);
    std::partial_sort(work.order.begin(), work.order.begin() + static_cast<std::ptrdiff_t>(keep),
                      work.order.end(), before);
  }

  std::vector<ScoredChunk> ranked;
  ranked.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    const std::uint32_t slot = work.order[i];
    ranked.push_back({slots_[slot].chunk->id, i + 1, work.scores[slot]});
  }
  return ranked;
}

}  // namespace korvane::retrieval
