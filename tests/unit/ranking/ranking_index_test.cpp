/*
 * Checks that ranking through a prebuilt index gives the same chunks, in the same order and with
 * the same score bits, as a slow computation written out pair by pair. Seeded random texts and
 * vectors feed both sides: the plain index is compared with the reference, and indexes that own
 * their vectors or read keyword runs from document lines are compared with an index that tokenises
 * chunk texts. Cases are drawn from a generator shared across a test, so an added or removed draw
 * changes the cases after it. Count checks along the way make sure the random data really reaches
 * the paths being compared.
 */
#include "ranking/ranking_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chunker/build_corpus.hpp"
#include "core/text.hpp"
#include "embeddings/null_embedder.hpp"
#include "ranking/line_keywords.hpp"
#include "retrieval/scoring.hpp"

namespace korvane::ranking {
namespace {

// The scoring rules written out plainly, one (query, chunk) pair at a time, as the reference
// the index must reproduce bit for bit.
namespace reference {

// Gathers the distinct runs of ASCII letters and digits that are at least two bytes long; any
// other byte ends a run. "x-ray of a Refund" gives "of", "ray" and "refund": "x" and "a" are too
// short.
std::set<std::string> tokens(std::string_view text) {
  // Lower-casing comes before splitting because a non-ASCII letter that lowers to an ASCII one
  // must join its run; split first, it would cut the word.
  const std::string lowered = core::to_lower(text);
  std::set<std::string> out;
  std::string piece;
  // The added space closes a run that reaches the end of the text; without it the last word would
  // be lost.
  for (char c : lowered + " ") {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      piece.push_back(c);
    } else {
      // Neighbouring separators leave an empty piece, which this length test drops along with the
      // one-byte runs.
      if (piece.size() >= 2) out.insert(piece);
      piece.clear();
    }
  }
  return out;
}

// Compares just the elements both vectors have, and takes the norms over that same prefix. For (3,
// 4) and (3, 4, 5), n is 2, dot, qq and cc are 25, and the result is 25 / (5 * 5) = 1.
float cosine(const std::vector<float>& q, const std::vector<float>& c) {
  const std::size_t n = std::min(q.size(), c.size());
  if (n == 0) return 0.0F;
  // The sums are floats added in index order. Float addition is not associative, so another order
  // could change the last bits and break the exact comparisons.
  float dot = 0.0F, qq = 0.0F, cc = 0.0F;
  for (std::size_t i = 0; i < n; ++i) {
    dot = dot + q[i] * c[i];
    qq = qq + q[i] * q[i];
    cc = cc + c[i] * c[i];
  }
  // Avoids dividing by zero for a zero vector, or for one whose squares underflow. A NaN sum is
  // not equal to zero, so it passes here and is caught by the finite check below.
  if (qq == 0.0F || cc == 0.0F) return 0.0F;
  // Taking each root first keeps the product in range: with both sums at 1e30, cc * qq would
  // overflow a float, while 1e15 * 1e15 does not.
  const float s = dot / (std::sqrt(cc) * std::sqrt(qq));
  return std::isfinite(s) ? s : 0.0F;
}

// Adds keyword and phrase boosts to the cosine and subtracts a length penalty. With similarity
// 0.5, query "refund policy", chunk "Refund terms" and 1000 tokens: one of two words matches,
// giving 0.075, there is no phrase, the penalty is 200 / 800 = 0.25, and the total is 0.325.
float score(const std::string& query, const std::vector<float>& qv, const chunker::Chunk& chunk,
            const std::vector<float>& cv) {
  const float similarity = cosine(qv, cv);
  const auto q = tokens(query);
  const auto c = tokens(chunk.text);
  std::uint64_t overlap = 0;
  // Both sides are sets, so a repeated query word counts once: "shared shared" has one token and
  // gets the full boost from a chunk holding it.
  for (const auto& t : q) overlap += c.count(t);
  // A query without tokens, such as "a", divides 0 by 1 instead of 0 by 0, so its keyword boost is
  // 0.
  const float norm =
      static_cast<float>(overlap) / static_cast<float>(std::max<std::size_t>(q.size(), 1));
  const float keyword_boost = std::min(norm * 0.15F, 0.15F);
  // The match is on bytes, not words: "und pol" is found in "refund policy". An empty query is
  // found in any text, so it adds 0.08 to each chunk.
  const bool phrase = core::to_lower(chunk.text).find(core::to_lower(query)) != std::string::npos;
  const float phrase_boost = phrase ? 0.08F : 0.0F;
  float penalty = 0.0F;
  // The penalty grows from 0 at 800 tokens: 880 gives 80 / 800 = 0.1, and from 1040 upwards it
  // stays at 0.3.
  if (chunk.token_count > 800) {
    penalty = std::min((static_cast<float>(chunk.token_count) - 800.0F) / 800.0F, 0.3F);
  }
  // The parentheses fix the order of the float operations, which the last bits of the score depend
  // on.
  const float total = ((similarity + keyword_boost) + phrase_boost) - penalty;
  return std::isfinite(total) ? total : similarity;
}

// Orders floats through integer keys made from their bits, so even NaN has a definite place and
// the sort gets a consistent ordering, which plain < on floats does not give when NaN is present.
bool total_order_less(float a, float b) {
  auto key = [](float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    // Positive floats already sort by their bits. For negative ones a larger magnitude must give a
    // smaller key: -0.0 becomes -1, just below the 0 of +0.0, and -2.0 lands below -1.0.
    return bits < 0 ? ~(bits & 0x7fffffff) : bits;  // negative values: reversed magnitude
  };
  return key(a) < key(b);
}

// Scores the vectors in the order given, sorts by falling score, cuts the list to top_k and then
// numbers it. A top_k above the number of candidates keeps them all.
std::vector<ScoredChunk> rank(const std::vector<embeddings::ChunkVector>& vectors,
                              const ChunksById& chunks, const std::string& query,
                              const std::vector<float>& qv, std::uint64_t top_k) {
  std::vector<ScoredChunk> candidates;
  for (const auto& pair : vectors) {
    const auto found = chunks.find(pair.chunk_id);
    // A vector whose id has no chunk is left out and takes no rank.
    if (found == chunks.end()) continue;
    candidates.push_back({pair.chunk_id, 0, score(query, qv, *found->second, pair.vector)});
  }
  // The swapped arguments make the order descending, and the stable sort leaves equal scores in
  // the order of the vectors, so ties have one right answer for the index to match.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return total_order_less(b.score, a.score); });
  if (candidates.size() > top_k) candidates.resize(top_k);
  for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i].rank = i + 1;
  return candidates;
}

}  // namespace reference

// Words chosen to collide: prefixes and suffixes of each other, case variants, punctuation,
// non-ASCII letters, letters that lower-case to ASCII and one-letter words.
const std::vector<std::string> k_words = {
    "refund",     "refunds",  "und",     "fund",        "Refund", "REFUND",     "policy", "policy.",
    "policies",   "po",       "a",       "I",           "x",      "30",         "300",    "days",
    "café",       "été",      "ÉTÉ",     "\u212Aelvin", "kelvin", "İstanbul",   "ΣΟΦΟΣ",  "σοφος",
    "snake_case", "c++",      "e-mail",  "email",       "—",      "\"quoted\"", "é",      "über",
    "ship",       "shipping", "hipping", "ping",        "ab",     "b",          "the",    "theory"};

// Joins zero to max_words words, so the text may be empty. Six separators in ten are a single
// space; newline, comma and space, hyphen and double space take one in ten each.
std::string random_text(std::mt19937& rng, std::size_t max_words) {
  std::uniform_int_distribution<std::size_t> count(0, max_words);
  std::uniform_int_distribution<std::size_t> pick(0, k_words.size() - 1);
  std::uniform_int_distribution<int> sep(0, 9);
  std::string text;
  const std::size_t n = count(rng);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      const int s = sep(rng);
      text += s == 0 ? "\n" : s == 1 ? ", " : s == 2 ? "-" : s == 3 ? "  " : " ";
    }
    text += k_words[pick(rng)];
  }
  return text;
}

// A query cut out of a chunk text at arbitrary byte offsets (kept valid UTF-8), so that its
// first and last words are often partial: the hard case for the phrase prefilter.
std::string random_slice(std::mt19937& rng, const std::string& text, std::size_t max_bytes = 24) {
  // Also keeps size() - 1 below from wrapping round to a huge upper bound.
  if (text.empty()) return text;
  std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
  std::size_t begin = at(rng);
  // Takes between 1 and max_bytes bytes, stopping at the end of the text: begin 10 and a draw of
  // 30 with a limit of 24 give 10 + 1 + 6 = 17. The loops below only widen the slice to whole
  // characters, so it can end up slightly over the limit.
  std::size_t end = std::min(text.size(), begin + 1 + at(rng) % max_bytes);
  while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return text.substr(begin, end - begin);
}

TEST(RankingIndex, EqualsThePlainDefinitionBitForBit) {
  // The seed makes runs repeatable with one standard library. The distributions are left to the
  // implementation, so another library may draw other cases.
  std::mt19937 rng(20261216);
  embeddings::NullEmbedder embedder;
  std::vector<chunker::Chunk> chunks;
  std::uniform_int_distribution<int> coin(0, 9);
  // Token counts are drawn independently of the text, to reach all parts of the length penalty:
  // none up to 800, growing after that, and capped from 1040.
  std::uniform_int_distribution<std::uint64_t> tokens(0, 1100);
  for (int i = 0; i < 400; ++i) {
    std::string text = random_text(rng, 30);
    // Most chunks share one word, so that the common-token path of keyword overlap is used.
    if (coin(rng) < 7) text = "Shared " + text;
    if (i > 0 && coin(rng) == 0) text = chunks[static_cast<std::size_t>(i) - 1].text;  // twins
    chunks.push_back({"d" + std::to_string(i % 37) + "#" + std::to_string(i),
                      "d" + std::to_string(i % 37),
                      text,
                      {},
                      tokens(rng),
                      {}});
  }
  std::vector<embeddings::ChunkVector> vectors;
  for (const auto& c : chunks) {
    const std::string_view texts[] = {c.text};
    embeddings::Vector v = embedder.embed_batch(texts).at(0);
    // One draw picks at most one change; values 6 to 9 leave the embedding as it came.
    const int shape = coin(rng);
    if (shape == 0) v.resize(40);        // shorter than the query vector
    if (shape == 1) v.resize(80, 0.5F);  // longer
    if (shape == 2) v.assign(64, 0.0F);  // zero vector
    if (shape == 3) {
      std::uniform_real_distribution<float> real(-2.0F, 2.0F);
      for (float& x : v) x = real(rng);
    }
    // A non-finite element turns even a zero query element's term into NaN.
    if (shape == 4 && coin(rng) < 3) v[rng() % v.size()] = std::numeric_limits<float>::infinity();
    if (shape == 5 && coin(rng) < 3) v[rng() % v.size()] = std::nanf("");
    vectors.push_back({c.id, std::move(v)});
  }
  // Cached-then-new order and an id without a chunk.
  std::rotate(vectors.begin(), vectors.begin() + 123, vectors.end());
  // This id is in no chunk, so there is now one vector more than there are chunks, and the index
  // must skip it.
  vectors.insert(vectors.begin() + 7, {"missing#1", embeddings::Vector(64, 1.0F)});
  const ChunksById by_id = chunks_by_id(chunks);

  // Fixed edge cases: queries without any token, pieces of words, words that match nothing, a word
  // most chunks share, and a repeated word.
  std::vector<std::string> queries = {"",
                                      " ",
                                      "a",
                                      "é",
                                      "I",
                                      "refund",
                                      "Refund policy",
                                      "und pol",
                                      "ping",
                                      "hipping",
                                      "kelvin",
                                      "ΣΟΦΟΣ",
                                      "c++",
                                      "the",
                                      "policy.",
                                      "zzz none",
                                      "30 days",
                                      "shared refund",
                                      "shared shared"};
  // About six in ten queries are cut from a chunk's own text, which makes phrase matches frequent;
  // the others are up to four random words.
  for (int i = 0; i < 150; ++i) {
    queries.push_back(coin(rng) < 6 ? random_slice(rng, chunks[rng() % chunks.size()].text)
                                    : random_text(rng, 4));
  }

  RankingIndex index(vectors, by_id);
  // Counts the vectors that have a chunk, so "missing#1" must not be included.
  EXPECT_EQ(index.size(), chunks.size());
  // An index owning its vectors frees those it holds dimension-major.
  RankingIndex owning(std::vector<embeddings::ChunkVector>(vectors), by_id);
  // Documents holding the lines of every other chunk (indented, some ending in "\r\n"), each
  // chunk naming its lines there: an index reading their keyword runs meets chunks it finds
  // and chunks it must tokenise itself (no span, a span that does not fit, non-ASCII lines).
  std::vector<loader::Document> documents;
  for (std::size_t i = 0; i < chunks.size(); i += 2) {
    std::string text;
    std::size_t lines = 0;
    std::size_t last = 0;
    for (std::string_view line : core::lines(chunks[i].text)) {
      text += "  ";
      text += line;
      text += i % 4 == 0 ? "\r\n" : "\n";
      // Blank lines go into the document but are not counted, because a span numbers non-blank
      // lines.
      if (core::trim(line).empty()) continue;
      ++lines;
      // Ends as the trimmed length of the last non-blank line, which is the span's end byte; the
      // indent added above does not count. For "Shared refund\nab" the span has 2 lines and ends
      // at byte 2.
      last = core::trim(line).size();
    }
    // The size is read before the push below, so it is the index the new document is about to get.
    chunks[i].lines = {documents.size(), 0, lines, 0, last};
    documents.push_back({chunks[i].doc_id, {}, text, {}, {}});
  }
  const LineKeywords known_lines(documents);
  const std::size_t known_chunks = std::count_if(
      chunks.begin(), chunks.end(), [&](const auto& c) { return known_lines.find(c).has_value(); });
  // Enough chunks must be found for the line-reading path to be tested. 200 of the 400 chunks were
  // given a span here, so a count under 200 also proves that some of those were turned down and
  // tokenised.
  EXPECT_GT(known_chunks, 20U);
  EXPECT_LT(known_chunks, chunks.size() / 2);
  RankingIndex reading_lines(std::vector<embeddings::ChunkVector>(vectors), by_id, known_lines);
  // The lines containing each query, which decide its phrase match in chunks of whole lines.
  std::vector<std::string> lowered_queries;
  for (const std::string& query : queries) lowered_queries.push_back(core::to_lower(query));
  // Results stand in the order of the queries. An unset entry means the lines cannot answer for
  // that query, while an empty list is an answer: no line contains it.
  const QueryLines query_lines = known_lines.lines_containing(lowered_queries);
  // One scratch serves all the queries in turn, so anything left over from an earlier ranking
  // would show up as a mismatch.
  RankingIndex::Scratch line_work;
  std::size_t phrase_hits = 0;
  // The query is a view into queries, which must stay unchanged for as long as these entries are
  // used.
  struct Ranked {
    std::string_view query;
    embeddings::Vector vector;
    std::vector<ScoredChunk> top;
  };
  std::vector<Ranked> sequential;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const std::string& query = queries[q];
    const std::string_view texts[] = {query};
    embeddings::Vector qv = embedder.embed_batch(texts).at(0);
    const int query_shape = coin(rng);
    if (query_shape == 0) qv.resize(50);        // shorter than most chunk vectors
    if (query_shape == 1) qv.resize(72, 0.0F);  // longer, zero tail
    if (query_shape == 2) qv[3] = -0.0F;        // a negative zero to skip
    // The square of -1e30 is beyond float range, so the query norm becomes infinite and the cosine
    // ends as 0, either by division or through the finite check.
    if (query_shape == 3 && coin(rng) == 0) qv[rng() % qv.size()] = -1e30F;  // overflowing dots
    // Norms that overflow (dots too) or underflow to zero.
    if (query_shape == 4)
      std::transform(qv.begin(), qv.end(), qv.begin(), [](float x) { return x * 1e38F; });
    // An element of 1 becomes 1e-23, whose square, 1e-46, is below the smallest positive float and
    // rounds to 0, which leads to the zero-norm case.
    if (query_shape == 5)
      std::transform(qv.begin(), qv.end(), qv.begin(), [](float x) { return x * 1e-23F; });
    // 1000 exceeds the 400 chunks, so this is the complete order, and the expectation for a
    // smaller top_k is simply its beginning.
    const auto expected_all = reference::rank(vectors, by_id, query, qv, 1000);
    for (std::uint64_t top_k : {std::uint64_t{5}, std::uint64_t{1000}}) {
      const auto expected = std::vector<ScoredChunk>(
          expected_all.begin(),
          expected_all.begin() +
              static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(top_k, expected_all.size())));
      const auto actual = index.rank(query, qv, top_k);
      // Stays unset when the lines gave no answer, since an empty span would claim that no line
      // holds the query. The span views a list owned by query_lines.
      std::optional<std::span<const std::uint32_t>> lines;
      if (query_lines[q]) lines = *query_lines[q];
      // These variants are compared with the plain index, which is compared with the reference
      // further down, so all four must agree.
      for (const auto& same : {owning.rank(query, qv, top_k), reading_lines.rank(query, qv, top_k),
                               reading_lines.rank(query, qv, top_k, line_work, lines)}) {
        ASSERT_EQ(same.size(), actual.size());
        for (std::size_t i = 0; i < same.size(); ++i) {
          ASSERT_EQ(same[i].chunk_id, actual[i].chunk_id) << query;
          // Comparing bits tells -0.0 from +0.0, which == would treat as equal.
          ASSERT_EQ(std::bit_cast<std::uint32_t>(same[i].score),
                    std::bit_cast<std::uint32_t>(actual[i].score));
        }
      }
      // The sizes must match before the loop, which indexes both lists by the same position.
      ASSERT_EQ(actual.size(), expected.size()) << query;
      for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].chunk_id, expected[i].chunk_id) << query << " at " << i;
        ASSERT_EQ(actual[i].rank, expected[i].rank);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(actual[i].score),
                  std::bit_cast<std::uint32_t>(expected[i].score))
            << query << " at " << i;
      }
    }
    // Keeps the vector as reshaped above, so that the threads later rank exactly the same input.
    sequential.push_back({query, qv, index.rank(query, qv, 7)});
    // rank_embedded (a one-shot index) agrees too.
    const auto once = retrieval::rank_embedded(vectors, by_id, query, qv, 3);
    ASSERT_EQ(once.size(), 3U);
    for (std::size_t i = 0; i < once.size(); ++i)
      ASSERT_EQ(once[i].chunk_id, expected_all[i].chunk_id);
    for (const auto& c : chunks) {
      phrase_hits += core::to_lower(c.text).find(core::to_lower(query)) != std::string::npos;
    }
  }
  EXPECT_GT(phrase_hits, queries.size());  // the generated queries do exercise phrase matches

  // Threads ranking at once through the one index, each with its own scratch, give exactly
  // what one thread gave.
  constexpr std::size_t k_threads = 4;
  // Sized before the threads start, so that each one writes to existing slots and the outer vector
  // never reallocates under them.
  std::vector<std::vector<ScoredChunk>> threaded(sequential.size());
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < k_threads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and must outlive the threads.
    workers.emplace_back([&, t] {
      RankingIndex::Scratch work;
      // Steps of k_threads give each query to one thread: thread 1 takes 1, 5, 9 and so on. No
      // slot is shared, so no lock is needed.
      for (std::size_t i = t; i < sequential.size(); i += k_threads) {
        threaded[i] = index.rank(sequential[i].query, sequential[i].vector, 7, work);
      }
    });
  }
  // Joining comes before any read of threaded, and the assertions run on the main thread
  // afterwards.
  for (std::thread& worker : workers) worker.join();
  for (std::size_t i = 0; i < sequential.size(); ++i) {
    ASSERT_EQ(threaded[i].size(), sequential[i].top.size()) << sequential[i].query;
    for (std::size_t j = 0; j < threaded[i].size(); ++j) {
      ASSERT_EQ(threaded[i][j].chunk_id, sequential[i].top[j].chunk_id) << sequential[i].query;
      ASSERT_EQ(threaded[i][j].rank, sequential[i].top[j].rank);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(threaded[i][j].score),
                std::bit_cast<std::uint32_t>(sequential[i].top[j].score));
    }
  }
}

// Chunks cut from documents with long lines (split into packed sentences and word windows),
// headings, blank lines and non-ASCII words: an index reading their runs from the documents'
// lines ranks exactly as one that tokenises their texts.
TEST(RankingIndex, ChunksReadFromTheirDocumentLinesRankAsTheirTexts) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> coin(0, 9);
  // Sentences of ASCII words, or of any words (a line with a non-ASCII word is tokenised).
  std::vector<std::string> ascii_words;
  // Where char is signed, the UTF-8 bytes of a non-ASCII letter are negative, so c > 0 drops the
  // words containing one.
  std::copy_if(k_words.begin(), k_words.end(), std::back_inserter(ascii_words), [](auto& word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return c > 0; });
  });
  // The ASCII form has 1 to 10 words split by one or two spaces. The other form comes from
  // random_text, so it can be empty or contain line breaks.
  const auto sentence = [&](bool ascii) {
    if (!ascii) return random_text(rng, 12);
    std::string text = ascii_words[rng() % ascii_words.size()];
    for (int words = coin(rng); words > 0; --words) {
      text += (coin(rng) == 0 ? "  " : " ") + ascii_words[rng() % ascii_words.size()];
    }
    return text;
  };
  std::vector<loader::Document> documents;
  for (int d = 0; d < 8; ++d) {
    std::string text;
    for (int line = 0; line < 12; ++line) {
      if (coin(rng) == 0) text += "# ";
      const int sentences = 1 + coin(rng) / 2;
      for (int i = 0; i < sentences; ++i) {
        // Documents 0 and 4 draw from all words; the other six hold ASCII words only. A gap of two
        // spaces after a full stop occurs about three times in ten.
        text += (i == 0 ? "" : coin(rng) < 3 ? ".  " : ". ") + sentence(d % 4 != 0);
      }
      text += coin(rng) == 0 ? "\n\n" : "\n";
    }
    documents.push_back({"d" + std::to_string(d), {}, text, {}, {}});
  }
  const LineKeywords known_lines(documents);
  embeddings::NullEmbedder embedder;
  for (const auto& [size, overlap] : {std::pair{5, 0}, std::pair{8, 3}, std::pair{20, 6}}) {
    config::Config config;
    config.chunk_size = static_cast<std::uint64_t>(size);
    config.chunk_overlap = static_cast<std::uint64_t>(overlap);
    const std::vector<chunker::Chunk> chunks = chunker::chunk_documents(documents, config);
    // Counts the chunks that begin partway through a line and are still found, so the comparison
    // covers pieces of lines and not just whole ones.
    const std::size_t pieces_found = std::count_if(
        chunks.begin(), chunks.end(),
        [&](const auto& c) { return c.lines.begin != 0 && known_lines.find(c).has_value(); });
    EXPECT_GT(pieces_found, 5U) << size;
    std::vector<embeddings::ChunkVector> vectors;
    for (const auto& c : chunks) {
      const std::string_view text[] = {c.text};
      vectors.push_back({c.id, embedder.embed_batch(text).at(0)});
    }
    const ChunksById by_id = chunks_by_id(chunks);
    // This index is the yardstick here; the test above ties it to the plain definition.
    RankingIndex tokenising(vectors, by_id);
    RankingIndex reading_lines(std::vector<embeddings::ChunkVector>(vectors), by_id, known_lines);
    std::vector<std::string> queries;
    std::vector<std::string> lowered;
    // A third of the queries are random words, a third short slices and a third slices of up to
    // about 60 bytes. The long ones are likelier to contain the two whole runs needed to look up
    // lines.
    for (int i = 0; i < 90; ++i) {
      const std::string& cut_from = chunks[rng() % chunks.size()].text;
      queries.push_back(i % 3 == 0   ? random_text(rng, 3)
                        : i % 3 == 1 ? random_slice(rng, cut_from)
                                     : random_slice(rng, cut_from, 60));
      lowered.push_back(core::to_lower(queries.back()));
    }
    // Phrase matches in chunks of whole lines are then read from the lines containing them.
    const QueryLines query_lines = known_lines.lines_containing(lowered);
    // Unset and empty results are both left out, so this counts the queries for which a line was
    // actually found.
    EXPECT_GT(std::count_if(query_lines.begin(), query_lines.end(),
                            [](const auto& lines) { return lines && !lines->empty(); }),
              5)
        << size;
    RankingIndex::Scratch work;
    for (std::size_t q = 0; q < queries.size(); ++q) {
      const std::string& query = queries[q];
      const std::string_view text[] = {query};
      const embeddings::Vector qv = embedder.embed_batch(text).at(0);
      // With top_k equal to the number of chunks nothing is cut off, so a wrong score low in the
      // list is caught too.
      const auto expected = tokenising.rank(query, qv, chunks.size());
      std::optional<std::span<const std::uint32_t>> lines;
      if (query_lines[q]) lines = *query_lines[q];
      for (const auto& actual : {reading_lines.rank(query, qv, chunks.size()),
                                 reading_lines.rank(query, qv, chunks.size(), work, lines)}) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t at = 0; at < actual.size(); ++at) {
          ASSERT_EQ(actual[at].chunk_id, expected[at].chunk_id) << query << " at " << at;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(actual[at].score),
                    std::bit_cast<std::uint32_t>(expected[at].score));
        }
      }
    }
  }
}

// Phrases whose first or last word lies inside a longer word, where every chunk holds so many
// such longer words that the phrase prefilter cannot list the chunks holding them.
TEST(RankingIndex, FindsPhrasesInsideWordsThatEveryChunkHolds) {
  // Six words end in "ab" and six begin with "cd". The bar between the groups keeps "ab cd" out of
  // this text, so the middle line of each chunk decides whether the phrase matches.
  const std::string common = "xab yab zab wab vab uab | cdx cdy cdz cdw cdv cdu";
  // For "ab cd" the first three match, with "wab cd" and "ab cdx" matching inside longer words;
  // "ab . cd" and "b cd" do not. "zab cd" matches none, although "zab" is in every chunk.
  const std::vector<std::string> texts = {
      "wab cd", "ab cdx", "ab cd", "uab mid cdv", "ab mid cd", "ab", "cd", "ab . cd", "", "b cd"};
  std::vector<chunker::Chunk> chunks;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Nine tokens keep the length penalty at zero.
    chunks.push_back(
        {"d#" + std::to_string(i), "d", common + "\n" + texts[i] + "\n" + common, {}, 9, {}});
  }
  const ChunksById by_id = chunks_by_id(chunks);
  embeddings::NullEmbedder embedder;
  std::vector<embeddings::ChunkVector> vectors;
  for (const auto& c : chunks) {
    const std::string_view text[] = {c.text};
    vectors.push_back({c.id, embedder.embed_batch(text).at(0)});
  }
  RankingIndex index(vectors, by_id);
  for (const std::string query : {"ab cd", "b c", "ab mid cd", "b mid c", "ab cdx", "zab cd"}) {
    const std::string_view text[] = {query};
    const embeddings::Vector qv = embedder.embed_batch(text).at(0);
    const auto expected = reference::rank(vectors, by_id, query, qv, chunks.size());
    const auto actual = index.rank(query, qv, chunks.size());
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
      EXPECT_EQ(actual[i].chunk_id, expected[i].chunk_id) << query << " at " << i;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(actual[i].score),
                std::bit_cast<std::uint32_t>(expected[i].score))
          << query << " at " << i;
    }
  }
}

// Checks the one-pair scoring functions directly, without an index: first the cosine, then the
// total built on it.
TEST(RankingIndex, ExplainScoreAgreesWithTheReference) {
  std::mt19937 rng(7);
  embeddings::NullEmbedder embedder;
  for (int i = 0; i < 300; ++i) {
    const chunker::Chunk c{"x#0", "x", random_text(rng, 20), {}, rng() % 1200, {}};
    // Even rounds cut the query from the chunk itself, so the phrase boost applies; an empty chunk
    // text gives an empty query, which also matches.
    const std::string query = i % 2 == 0 ? random_slice(rng, c.text) : random_text(rng, 3);
    const std::string_view texts[] = {query, c.text};
    const auto v = embedder.embed_batch(texts);
    const float similarity = retrieval::cosine_similarity(v[0], v[1]);
    // Checked first because explain_score takes the similarity as input, while the reference
    // computes its own; a difference here would also upset the totals below.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(similarity),
              std::bit_cast<std::uint32_t>(reference::cosine(v[0], v[1])));
    ASSERT_EQ(
        std::bit_cast<std::uint32_t>(retrieval::explain_score(query, c, similarity).total_score),
        std::bit_cast<std::uint32_t>(reference::score(query, v[0], c, v[1])))
        << query << " | " << c.text;
  }
}

}  // namespace
}  // namespace korvane::ranking
