#include "ranking/phrase_filter.hpp"

#include <algorithm>
#include <numeric>

#include "core/text.hpp"
#include "ranking/keyword_runs.hpp"

namespace korvane::ranking {

namespace {

using Pairs = PhraseFilter::PairWriter;

// One-character runs are not interned; in pair sets they stand for their character (other
// runs stand for the hash of their bytes).
std::uint64_t run_key(std::string_view run) {
  return run.size() < k_min_keyword_length ? Pairs::single_key(run[0])
                                           : TokenInterner::hash_of(run);
}

bool has_bit(const std::uint64_t* bits, std::size_t bit) {
  return ((bits[bit / 64] >> (bit % 64)) & 1U) != 0;
}

}  // namespace

PhraseFilter::PhraseFilter(std::vector<std::string_view> texts)
    : texts_(std::move(texts)),
      pair_bits_(texts_.size() * k_pair_words, 0),
      lowered_(texts_.size()),
      ascii_lowered_(texts_.size(), 1) {}

void PhraseFilter::keep_lowered(std::uint32_t slot, std::string lowered) {
  ascii_lowered_[slot] = 0;
  lowered_[slot] = std::move(lowered);
}

void PhraseFilter::index_whole_lines(
    std::size_t line_count,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& slot_lines) {
  const std::size_t count = texts_.size();
  whole_lines_.assign(count, 0);
  line_slot_begins_.assign(line_count + 1, 0);
  for (std::uint32_t slot = 0; slot < count; ++slot) {
    const auto [first, end] = slot_lines[slot];
    whole_lines_[slot] = first < end ? 1 : 0;
    for (std::uint32_t line = first; line < end; ++line) ++line_slot_begins_[line + 1];
  }
  std::partial_sum(line_slot_begins_.begin(), line_slot_begins_.end(), line_slot_begins_.begin());
  line_slots_.resize(line_slot_begins_.back());
  std::vector<std::size_t> next(line_slot_begins_.begin(), line_slot_begins_.end() - 1);
  for (std::uint32_t slot = 0; slot < count; ++slot) {
    const auto [first, end] = slot_lines[slot];
    for (std::uint32_t line = first; line < end; ++line) line_slots_[next[line]++] = slot;
  }
}

void PhraseFilter::check(std::uint32_t slot, std::string_view lowered_query, Marks& marks) const {
  if (marks.checked[slot] == marks.stamp) return;
  marks.checked[slot] = marks.stamp;
  // The query is never empty here.
  const bool found = ascii_lowered_[slot] != 0
                         ? core::ascii_lowered_contains(texts_[slot], lowered_query)
                         : core::contains(lowered_[slot], lowered_query);
  if (found) marks.matched[slot] = marks.stamp;
}

// The pairs of adjacent runs that a text containing the query holds. Two runs inside the query
// are whole tokens of the text, so it has the bit of their pair. The run that starts the query
// ends a token of the text, and the run that ends it starts one: the text has the bit of the
// pair such a run forms with its neighbour, unless that token is longer than the run. The
// slots with a longer token are found through the postings of those tokens, while they are few.
struct PhraseFilter::QueryPairs {
  std::uint64_t inside[k_pair_words] = {};
  struct AtEdge {
    std::size_t bit;
    bool longer_first;  // or a longer token for the query's first run
    bool longer_last;   // or a longer token for the query's last run
  };
  std::vector<AtEdge> at_edges;
  bool first_any = false;  // too many longer tokens to list: every slot may have one
  bool last_any = false;

  bool admits(const std::uint64_t* bits, std::uint32_t slot, const Marks& marks) const {
    for (std::size_t w = 0; w < k_pair_words; ++w) {
      if ((bits[w] & inside[w]) != inside[w]) return false;
    }
    return std::all_of(at_edges.begin(), at_edges.end(), [&](const AtEdge& pair) {
      return has_bit(bits, pair.bit) ||
             (pair.longer_first && (first_any || marks.longer_first[slot] == marks.stamp)) ||
             (pair.longer_last && (last_any || marks.longer_last[slot] == marks.stamp));
    });
  }
};

PhraseFilter::QueryPairs PhraseFilter::query_pairs(std::string_view lowered_query,
                                                   const KeywordPostings& postings,
                                                   Marks& marks) const {
  std::vector<KeywordRun> runs;
  for_each_keyword_run(lowered_query, [&](KeywordRun run) { runs.push_back(run); });
  const auto text = [&](KeywordRun run) { return lowered_query.substr(run.begin, run.size()); };
  QueryPairs pairs;
  if (runs.size() < 2) return pairs;
  const bool first_at_edge = runs.front().begin == 0;
  const bool last_at_edge = runs.back().end == lowered_query.size();
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    const std::uint64_t first = run_key(text(runs[i]));
    const std::uint64_t second = run_key(text(runs[i + 1]));
    const bool longer_first = i == 0 && first_at_edge;
    const bool longer_last = i + 2 == runs.size() && last_at_edge;
    if (longer_first || longer_last) {
      pairs.at_edges.push_back({Pairs::pair_bit(first, second), longer_first, longer_last});
    } else {
      Pairs::set_pair(pairs.inside, first, second);
    }
  }
  // Marks the slots holding a token longer than the run with it at that edge; false when that
  // would read more postings than twice the slots (a check of every text costs far more).
  const auto mark_longer = [&](std::string_view run, bool suffix,
                               std::vector<std::uint32_t>& longer) {
    if (run.size() < k_min_keyword_length) return false;
    std::vector<std::uint32_t> ids;
    std::size_t cost = 0;
    const std::size_t limit = 2 * texts_.size();
    postings.for_each_token_with_edge(run, suffix, [&](std::uint32_t id) {
      if (postings.tokens().token(id).size() == run.size()) return true;
      ids.push_back(id);
      cost += postings.slots_with(id).size();
      return cost <= limit;
    });
    if (cost > limit) return false;
    for (const std::uint32_t id : ids) {
      for (const std::uint32_t slot : postings.slots_with(id)) longer[slot] = marks.stamp;
    }
    return true;
  };
  if (first_at_edge) pairs.first_any = !mark_longer(text(runs.front()), true, marks.longer_first);
  if (last_at_edge) pairs.last_any = !mark_longer(text(runs.back()), false, marks.longer_last);
  return pairs;
}

// Any ASCII alphanumeric run of the query of two or more characters lies inside one keyword
// token of every matching text: exactly that token when the run is bounded inside the query on
// both sides, a token ending with it when it starts the query, starting with it when it ends
// the query, containing it when it is the whole query. So only the postings of those tokens
// need the exact check: those of the run whose tokens cover the fewest slots, less the slots
// missing an interior run's token. A query without such a run is checked against every slot.
void PhraseFilter::mark_matches(std::string_view lowered_query,
                                std::optional<std::span<const std::uint32_t>> lines_with_query,
                                const KeywordPostings& postings, Marks& marks) const {
  const std::size_t count = texts_.size();
  if (marks.checked.size() != count) {
    marks = Marks();
    marks.checked.assign(count, 0);
    marks.matched.assign(count, 0);
    marks.longer_first.assign(count, 0);
    marks.longer_last.assign(count, 0);
  }
  if (++marks.stamp == 0) {
    for (auto* stamps : {&marks.checked, &marks.matched, &marks.longer_first, &marks.longer_last}) {
      std::fill(stamps->begin(), stamps->end(), 0);
    }
    marks.stamp = 1;
  }
  marks.all_match = lowered_query.empty();
  if (marks.all_match) return;

  // Texts of whole lines contain the query when one of their lines does; only the others are
  // checked.
  const bool by_lines = lines_with_query.has_value() && !whole_lines_.empty();
  if (by_lines) {
    for (const std::uint32_t line : *lines_with_query) {
      for (std::size_t at = line_slot_begins_[line]; at < line_slot_begins_[line + 1]; ++at) {
        marks.matched[line_slots_[at]] = marks.stamp;
      }
    }
  }
  const QueryPairs pairs = query_pairs(lowered_query, postings, marks);
  const auto has_pairs = [&](std::uint32_t slot) {
    return !(by_lines && whole_lines_[slot] != 0) &&
           pairs.admits(pair_bits_.data() + std::size_t{slot} * k_pair_words, slot, marks);
  };

  // Candidate token ids of the best run so far, and how many postings they hold.
  const TokenInterner& tokens = postings.tokens();
  std::vector<std::uint32_t> best_ids;
  std::size_t best_cost = SIZE_MAX;
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> required;  // tokens every matching text has exactly
  for_each_keyword_run(lowered_query, [&](KeywordRun found) {
    if (found.size() < k_min_keyword_length || best_cost == 0) return;
    const std::string_view run = lowered_query.substr(found.begin, found.end - found.begin);
    const bool at_start = found.begin == 0;
    const bool at_end = found.end == lowered_query.size();
    ids.clear();
    std::size_t cost = 0;
    if (!at_start && !at_end) {
      if (const std::uint32_t id = tokens.find(run); id != TokenInterner::k_none) {
        ids.push_back(id);
        cost = postings.slots_with(id).size();
        required.push_back(id);
      }
    } else if (at_start != at_end) {
      postings.for_each_token_with_edge(run, at_start, [&](std::uint32_t id) {
        ids.push_back(id);
        cost += postings.slots_with(id).size();
        return cost < best_cost;
      });
    } else {  // the whole query
      for (std::uint32_t id = 0; id < tokens.size() && cost < best_cost; ++id) {
        if (tokens.token(id).find(run) == std::string_view::npos) continue;
        ids.push_back(id);
        cost += postings.slots_with(id).size();
      }
    }
    if (cost < best_cost) {
      best_cost = cost;
      best_ids.swap(ids);
    }
  });

  if (best_cost == SIZE_MAX) {
    for (std::uint32_t slot = 0; slot < count; ++slot) {
      if (has_pairs(slot)) check(slot, lowered_query, marks);
    }
    return;
  }
  // A candidate lacking any of the interior tokens cannot match; the rarest are tried first.
  std::sort(required.begin(), required.end(), [&](std::uint32_t a, std::uint32_t b) {
    return postings.slots_with(a).size() < postings.slots_with(b).size();
  });
  const auto has_required = [&](std::uint32_t slot) {
    return std::all_of(required.begin(), required.end(), [&](std::uint32_t id) {
      const std::vector<std::uint32_t>& slots = postings.slots_with(id);
      return std::binary_search(slots.begin(), slots.end(), slot);
    });
  };
  for (const std::uint32_t id : best_ids) {
    for (const std::uint32_t slot : postings.slots_with(id)) {
      if (has_pairs(slot) && has_required(slot)) check(slot, lowered_query, marks);
    }
  }
}

}  // namespace korvane::ranking
