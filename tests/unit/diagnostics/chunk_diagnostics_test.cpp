/*
 * Checks what diagnose_chunks computes from a corpus: the token statistics, then the findings
 * about single chunks, about overlap between neighbours and about duplicates. Small builders make
 * chunks and corpora with exactly known token counts, ordinals and shared words, so thresholds can
 * be hit on either side by one step. Three helpers, ends_mid_sentence, chunk_ordinal and
 * neighbour_overlap, are also tested directly. Many texts are shaped to keep other findings quiet,
 * so changing one word, stop or token count can change the list a test compares.
 */
#include "diagnostics/chunk_diagnostics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"

namespace korvane::diagnostics {
namespace {

// Everything derived is read before its source is moved: doc_id before id, token_count before
// text. The document is what stands before the last '#', so "ov.md#5" belongs to "ov.md".
chunker::Chunk chunk(std::string id, std::string text) {
  chunker::Chunk c;
  c.doc_id = id.substr(0, id.rfind('#'));
  c.id = std::move(id);
  c.token_count = core::token_count(text);
  c.text = std::move(text);
  return c;
}

// The token count is set by hand and has nothing to do with the two-word text. Each index gets its
// own document and its own text, so these chunks have no neighbours and no duplicates.
chunker::Chunk sized_chunk(std::size_t index, std::uint64_t tokens) {
  chunker::Chunk c;
  c.id = "d" + std::to_string(index) + ".md#" + std::to_string(index);
  c.doc_id = "d" + std::to_string(index) + ".md";
  c.text = "text " + std::to_string(index);
  c.token_count = tokens;
  return c;
}

// The documents are blank and serve as a count; nothing links them to the doc_id of the chunks.
// seven_findings passes 5 although its chunks name four documents.
chunker::Corpus corpus_of(std::vector<chunker::Chunk> chunks, std::size_t documents = 1) {
  chunker::Corpus corpus;
  corpus.documents.resize(documents);
  corpus.chunks = std::move(chunks);
  return corpus;
}

// Joins severity, code and message, so one comparison of lists checks all three and the order of
// the findings too.
std::vector<std::string> messages(const std::vector<report::Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) {
    out.push_back(std::string(report::severity_label(f.severity)) + " " + f.code + " " + f.message);
  }
  return out;
}

// The number makes the words of one run distinct: words(3) is "w0 w1 w2". A suffix of one run can
// then match a prefix of the same run at full length only, which makes overlaps exact. For 0 the
// result is empty.
std::string words(std::size_t n, const std::string& word = "w") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? " " : "") + word + std::to_string(i);
  return out;
}

// The document count comes from the corpus, not from the chunks, so it stays 3 here. With no
// chunks the average and the percentiles have nothing to divide or index and must come out as
// zero.
TEST(ChunkStats, EmptyCorpusIsAllZeros) {
  auto result = diagnose_chunks(corpus_of({}, 3), config::Config{});
  EXPECT_EQ(result.stats.documents, 3U);
  EXPECT_EQ(result.stats.chunks, 0U);
  EXPECT_EQ(result.stats.avg_tokens, 0.0F);
  EXPECT_EQ(result.stats.p95_tokens, 0U);
  EXPECT_TRUE(result.findings.empty());
}

// The rank is (n - 1) times the percentile, rounded, used as an index into the sorted counts. As
// the counts are 100 + index, an expected 119 means index 19.
TEST(ChunkStats, NearestRankPercentilesInSinglePrecision) {
  struct Case {
    std::size_t n;
    std::uint64_t p50;
    std::uint64_t p95;
  };
  // Counts are 100 + index, given in reverse so the sort matters.
  const std::vector<Case> cases = {
      {1, 100, 100},  {2, 101, 101},  // x = 1: 0.5 rounds away from zero to 1
      {4, 102, 103},                  // x = 3: 1.5 -> 2, 2.85 -> 3
      {11, 105, 110},                 // x = 10: 10 * 0.95f is exactly 9.5 -> 10
      {21, 110, 119},                 // x = 20: 19.0 -> 19
  };
  for (const auto& c : cases) {
    std::vector<chunker::Chunk> chunks;
    // The index is tested before it is decremented, so the unsigned counter covers n - 1 down to 0
    // without using a wrapped value.
    for (std::size_t i = c.n; i-- > 0;) chunks.push_back(sized_chunk(i, 100 + i));
    auto stats = diagnose_chunks(corpus_of(chunks), config::Config{}).stats;
    EXPECT_EQ(stats.p50_tokens, c.p50) << c.n;
    EXPECT_EQ(stats.p95_tokens, c.p95) << c.n;
    EXPECT_EQ(stats.min_tokens, 100U);
    EXPECT_EQ(stats.max_tokens, 100 + c.n - 1);
  }
}

// Counts equal to a limit, 10 and 3, are neither large nor small; 11 and 2 are. The average is 26
// / 4 = 6.5, which a float holds exactly, so the equality check is sound.
TEST(ChunkStats, LimitsAreStrict) {
  config::Config config;
  config.max_tokens = 10;
  config.min_tokens = 3;
  auto stats =
      diagnose_chunks(
          corpus_of({sized_chunk(0, 10), sized_chunk(1, 11), sized_chunk(2, 3), sized_chunk(3, 2)}),
          config)
          .stats;
  EXPECT_EQ(stats.large_chunks, 1U);
  EXPECT_EQ(stats.small_chunks, 1U);
  EXPECT_EQ(stats.avg_tokens, 6.5F);
}

// One chunk per corpus ties each result to one count, so an error at one limit can't be balanced
// by another chunk.
TEST(ChunkStats, TokenLimitsAreStrictOnBothSides) {
  config::Config config;
  config.max_tokens = 10;
  config.min_tokens = 3;
  const struct {
    std::uint64_t tokens;
    std::uint64_t large;
    std::uint64_t small;
  } cases[] = {
      {9, 0, 0}, {10, 0, 0}, {11, 1, 0}, {2, 0, 1}, {3, 0, 0}, {4, 0, 0},
  };
  for (const auto& c : cases) {
    const ChunkStats stats = diagnose_chunks(corpus_of({sized_chunk(0, c.tokens)}), config).stats;
    EXPECT_EQ(stats.large_chunks, c.large) << c.tokens;
    EXPECT_EQ(stats.small_chunks, c.small) << c.tokens;
  }
}

// The values are given by position, so reordering the fields of ChunkStats shifts them here as
// well as changing the JSON.
TEST(ChunkStats, JsonKeysInFieldOrder) {
  ChunkStats stats{2, 3, 1.5F, 1, 2, 1, 2, 0, 1, 0};
  EXPECT_EQ(core::to_json_pretty(to_json(stats)),
            "{\n  \"documents\": 2,\n  \"chunks\": 3,\n  \"avg_tokens\": 1.5,\n"
            "  \"min_tokens\": 1,\n  \"max_tokens\": 2,\n  \"p50_tokens\": 1,\n"
            "  \"p95_tokens\": 2,\n  \"large_chunks\": 0,\n  \"small_chunks\": 1,\n"
            "  \"duplicate_chunks\": 0\n}");
}

// Trailing white space is ignored, and a closing mark such as a stop or a closing quote ends the
// sentence. Without one, a stop, white space and an upper-case letter near the end still count as
// not cut. The filler supplies that stop, so what follows it decides. In the two long cases the
// text has 205 and 206 characters: the last 200 start at index 5, the stop after "Start", or at
// index 6, just past it.
TEST(EndsMidSentence, Cases) {
  const std::string filler = words(10) + ". ";
  struct Case {
    std::string text;
    bool cut;
  };
  const std::vector<Case> cases = {
      {filler + "Ends with a stop.", false},
      {filler + "Exclaims!", false},
      {filler + "Asks?  \n", false},
      {filler + "quoted \xC2\xBB", false},
      {filler + "quoted \xE2\x80\x9D", false},
      {filler + "trailing comma,", true},
      {filler + "colon:", true},
      {filler + "semicolon;", true},
      {filler + "Capitalised", false},
      {filler + "lower case", true},
      {filler + "\n\t"
                "Capital after other white space",
       false},
      {filler + "\xC3\x89tude starts upper-case beyond ASCII", false},
      {filler + "\xC3\xA9tude starts lower-case beyond ASCII", true},
      {filler + "1 digit after the stop", true},
      {"no terminator at all in this chunk", true},
      // Only the last 200 characters are searched.
      {"Start. Capital " + std::string(185, 'x') + " tail", false},
      {"Start. Capital " + std::string(186, 'x') + " tail", true},
      {"   \n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ends_mid_sentence(c.text), c.cut) << c.text;
}

// The number follows the last '#', may have a plus sign and must fill the rest of the id. Anything
// else gives the largest 64-bit value as "no ordinal". The last case is 2^64, one more than fits,
// and must give that value too, not wrap to 0.
TEST(ChunkOrdinal, Cases) {
  constexpr auto none = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(chunk_ordinal("a.md#12"), 12U);
  EXPECT_EQ(chunk_ordinal("a#b.md#+3"), 3U);
  EXPECT_EQ(chunk_ordinal("a.md"), none);
  EXPECT_EQ(chunk_ordinal("a.md#"), none);
  EXPECT_EQ(chunk_ordinal("a.md#+"), none);
  EXPECT_EQ(chunk_ordinal("a.md#-1"), none);
  EXPECT_EQ(chunk_ordinal("a.md#1x"), none);
  EXPECT_EQ(chunk_ordinal("a.md#18446744073709551616"), none);
}

TEST(NeighbourOverlap, LongestSuffixPrefixUpTo200Words) {
  // The tokens are views into the argument. The temporary strings live until the end of the full
  // expression, so the calls must stay nested as they are; keeping the result of split("...") in a
  // variable would leave dangling views.
  auto split = [](const std::string& s) { return core::split_white_space(s); };
  EXPECT_EQ(neighbour_overlap(split("p q a b"), split("a b r")), 2U);
  EXPECT_EQ(neighbour_overlap(split("p q"), split("r s")), 0U);
  EXPECT_EQ(neighbour_overlap(split("a b"), split("a b")), 2U);
  // A chunk that only repeats one word would overlap fully; the search is capped at 200.
  std::vector<std::string_view> uniform(250, "w");
  EXPECT_EQ(neighbour_overlap(uniform, uniform), 200U);
}

// The absent OVERLAP_VARIANCE matters as well. In ordinal order the overlaps are 1 and 1, with no
// spread. In the given order they would be 1 and 0, giving cv 1 and a variance finding; sorted as
// text, with 10 before 2, they would be 0 and 0, with no excess.
TEST(ChunkDiagnostics, NeighboursAreOrderedByOrdinal) {
  config::Config config;
  config.chunk_overlap = 0;  // any overlap at all exceeds twice the configured one
  // Given as 2, 10, 1: compared as 1-2 and 2-10, each sharing one word.
  auto corpus =
      corpus_of({chunk("d.md#2", "c d e"), chunk("d.md#10", "e f g"), chunk("d.md#1", "a b c")});
  EXPECT_EQ(messages(diagnose_chunks(corpus, config).findings),
            (std::vector<std::string>{"LOW TINY_CHUNK 3 chunks below min_tokens 60",
                                      "LOW OVERLAP_EXCESS Some chunk overlaps exceed configured "
                                      "overlap*2"}));
}

// One chunk set that raises all seven chunk findings, with its configuration.
std::pair<config::Config, chunker::Corpus> seven_findings() {
  // The limits are fitted to the texts: 21 tokens exceed 20, one token is below 4, and an overlap
  // of 3 exceeds twice 1. "m n o. Q" has exactly 4 tokens, so it isn't tiny.
  config::Config config;
  config.max_tokens = 20;
  config.min_tokens = 4;
  config.chunk_overlap = 1;
  const std::vector<chunker::Chunk> chunks = {
      // Oversized, and ends mid-sentence.
      chunk("big.md#0", words(21) + ","),
      // Multi-topic: three heading lines and more than min_tokens tokens.
      chunk("topics.md#1", "# A\n  ## B\ntext\n### C done."),
      chunk("dup.md#2", "x"),
      chunk("dup.md#3", "x"),
      chunk("dup.md#4", "x"),
      // Overlaps 0, 0 and 3 here, 1 and 1 between the duplicates: mean 1, cv sqrt(1.2).
      chunk("ov.md#5", "a b c d e."),
      chunk("ov.md#6", "f g h i j."),
      chunk("ov.md#7", "k l m n o."),
      chunk("ov.md#8", "m n o. Q"),
  };
  return {config, corpus_of(chunks, 5)};
}

// The order of the findings is checked along with their text. The three "x" chunks have no closing
// stop but are too short for the sentence check, so SENTENCE_CUT counts one chunk.
TEST(ChunkDiagnostics, AllSevenFindingsInOrder) {
  const auto [config, corpus] = seven_findings();
  auto result = diagnose_chunks(corpus, config);
  EXPECT_EQ(messages(result.findings),
            (std::vector<std::string>{
                "MEDIUM OVERSIZED_CHUNK 1 chunks exceed max_tokens 20",
                "LOW TINY_CHUNK 3 chunks below min_tokens 4",
                "MEDIUM MULTI_TOPIC_CHUNK 1 chunks contain 3+ headings (possible multi-topic)",
                "LOW SENTENCE_CUT 1 chunks end mid-sentence (consider overlap/tokens)",
                "MEDIUM OVERLAP_VARIANCE Chunk overlap variance high (mean 1.0 tokens, cv 1.10)",
                "LOW OVERLAP_EXCESS Some chunk overlaps exceed configured overlap*2",
                "MEDIUM DUPLICATE_CHUNK 2 duplicate chunks detected",
            }));
  // Copies after the first are counted: three equal texts give 2.
  EXPECT_EQ(result.stats.duplicate_chunks, 2U);
  for (const auto& f : result.findings) EXPECT_TRUE(f.data.empty());
}

// By default no finding carries subjects; Detail::Ids adds them. Notes are either empty or match
// the ids by position. An overlap is reported under the later chunk of its pair, and a duplicate
// names the first chunk with that text, which isn't listed itself.
TEST(ChunkDiagnostics, AllSevenFindingsNameTheirChunksOnlyWhenAsked) {
  const auto [config, corpus] = seven_findings();
  for (const auto& f : diagnose_chunks(corpus, config).findings) EXPECT_FALSE(f.subjects);

  struct Named {
    std::string code;
    std::vector<std::string> ids;
    std::vector<std::string> notes;
  };
  // Overlaps 1, 1, 0, 0, 3: mean 1 and deviation 1.1, so only the 3 is an outlier.
  const std::vector<Named> expected{
      {"OVERSIZED_CHUNK", {"big.md#0"}, {"21 tokens"}},
      {"TINY_CHUNK", {"dup.md#2", "dup.md#3", "dup.md#4"}, {"1 tokens", "1 tokens", "1 tokens"}},
      {"MULTI_TOPIC_CHUNK", {"topics.md#1"}, {}},
      {"SENTENCE_CUT", {"big.md#0"}, {}},
      {"OVERLAP_VARIANCE", {"ov.md#8"}, {"overlap 3 words"}},
      {"OVERLAP_EXCESS", {"ov.md#8"}, {"overlap 3 words"}},
      {"DUPLICATE_CHUNK",
       {"dup.md#3", "dup.md#4"},
       {"same text as dup.md#2", "same text as dup.md#2"}},
  };
  const auto findings = diagnose_chunks(corpus, config, report::Detail::Ids).findings;
  // Stops the test on a size mismatch, because the loop indexes both lists with the same counter.
  ASSERT_EQ(findings.size(), expected.size());
  for (std::size_t i = 0; i < findings.size(); ++i) {
    EXPECT_EQ(findings[i].code, expected[i].code);
    // An assertion, not an expectation, since the next lines dereference subjects.
    ASSERT_TRUE(findings[i].subjects) << expected[i].code;
    EXPECT_EQ(findings[i].subjects->key, "chunk_ids");
    EXPECT_EQ(findings[i].subjects->ids, expected[i].ids) << expected[i].code;
    EXPECT_EQ(findings[i].subjects->notes, expected[i].notes) << expected[i].code;
  }
}

TEST(ChunkDiagnostics, OverlapSpreadIsSummedInCorpusOrder) {
  // Single-precision sums depend on their order, so the overlaps are summed in a fixed one:
  // documents as they first appear. Nine two-chunk documents overlap 0 9 9 1 0 0 12 8 9; their
  // squared deviations summed in this order give cv 0.87500006; summed backwards, or in the
  // order libstdc++'s hash map of these document ids visits them, 0.87499994, printed 0.87.
  const std::size_t overlaps[] = {0, 9, 9, 1, 0, 0, 12, 8, 9};
  std::vector<chunker::Chunk> chunks;
  for (std::size_t d = 0; d < std::size(overlaps); ++d) {
    // Each document gets a head chunk ending with the shared words and a tail chunk starting with
    // them. Ordinals 2d and 2d + 1 fix which comes first, wherever the two stand in the vector.
    const std::string doc = "d0" + std::to_string(d) + ".md";
    const std::string shared = words(overlaps[d], "s" + std::to_string(d) + "_");
    chunks.push_back(
        chunk(doc + "#" + std::to_string(2 * d), "head" + std::to_string(d) + " " + shared));
    chunks.push_back(
        chunk(doc + "#" + std::to_string(2 * d + 1), shared + " tail" + std::to_string(d)));
  }
  // Returns a fixed text when the finding is absent, so a failure shows whether it was missing or
  // worded differently.
  const auto variance_message = [](const std::vector<chunker::Chunk>& given) {
    config::Config config;
    for (const auto& finding : diagnose_chunks(corpus_of(given, 9), config).findings) {
      if (finding.code == "OVERLAP_VARIANCE") return finding.message;
    }
    return std::string("no finding");
  };
  EXPECT_EQ(variance_message(chunks), "Chunk overlap variance high (mean 5.3 tokens, cv 0.88)");
  // Reversal changes the order in which documents first appear, but ordinals still put each head
  // before its tail. The same nine overlaps are summed from the other end, and cv falls just below
  // 0.875.
  std::reverse(chunks.begin(), chunks.end());
  EXPECT_EQ(variance_message(chunks), "Chunk overlap variance high (mean 5.3 tokens, cv 0.87)");
}

// A chunk with 6 tokens is neither below min_tokens nor above it, so it raises neither TINY_CHUNK
// nor the heading check. That leaves the multi-topic finding first, counting the 7-token chunk
// alone.
TEST(ChunkDiagnostics, MultiTopicNeedsMoreThanMinTokens) {
  config::Config config;
  config.min_tokens = 6;
  auto at_limit = chunk("a.md#0", "# A\n# B\n# C.");  // 6 tokens
  auto above = chunk("b.md#1", "# A\n# B\n# C D.");   // 7 tokens
  auto result = diagnose_chunks(corpus_of({at_limit, above}), config);
  ASSERT_FALSE(result.findings.empty());
  EXPECT_EQ(result.findings[0].message, "1 chunks contain 3+ headings (possible multi-topic)");
}

std::vector<std::string> codes(const std::vector<report::Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.code);
  return out;
}

// Runs the whole diagnosis but looks for one code, so a threshold test isn't disturbed by other
// findings its short texts raise.
bool has_code(const chunker::Corpus& corpus, const config::Config& config, std::string_view code) {
  const auto found = codes(diagnose_chunks(corpus, config).findings);
  return std::find(found.begin(), found.end(), code) != found.end();
}

TEST(ChunkDiagnostics, HeadingAndSentenceChecksStartAboveMinTokens) {
  // Three headings and a trailing comma; min_tokens 6, 7 and 8 around the chunk's 7 tokens.
  const auto multi_topic_cut = chunk("a.md#0", "# A\n# B\n# C more,");
  // The three limits below are chosen around this count, so a change in tokenizing should fail
  // here first.
  ASSERT_EQ(multi_topic_cut.token_count, 7U);
  const std::vector<std::string> both{"MULTI_TOPIC_CHUNK", "SENTENCE_CUT"};
  // At 6 both checks run, at 7 the chunk is exempt from them yet not tiny, and at 8 it is only
  // tiny.
  for (const auto& [min_tokens, expected] :
       {std::pair<std::uint64_t, std::vector<std::string>>{6, both},
        {7, {}},
        {8, {"TINY_CHUNK"}}}) {
    config::Config config;
    config.min_tokens = min_tokens;
    EXPECT_EQ(codes(diagnose_chunks(corpus_of({multi_topic_cut}), config).findings), expected)
        << min_tokens;
  }
}

// With min_tokens at 0 the token count can't exempt these short texts, so the number of headings
// alone decides.
TEST(ChunkDiagnostics, MultiTopicFromThreeHeadingsOn) {
  config::Config config;
  config.min_tokens = 0;
  for (const auto& [text, multi_topic] : {std::pair<std::string, bool>{"# A\n# B\ntext.", false},
                                          {"# A\n# B\n# C.", true},
                                          {"# A\n# B\n# C\n# D.", true}}) {
    EXPECT_EQ(has_code(corpus_of({chunk("a.md#0", text)}), config, "MULTI_TOPIC_CHUNK"),
              multi_topic)
        << text;
  }
}

// Two documents of two chunks each whose neighbours share `first` and `second` words.
chunker::Corpus overlapping(std::size_t first, std::size_t second) {
  // The "p" in front and the "q" behind occur once per document, and the words differ in between,
  // so the overlap is exactly the number asked for: with 2, "p a0 a1" is followed by "a0 a1 q".
  return corpus_of(
      {chunk("a.md#0", "p " + words(first, "a")), chunk("a.md#1", words(first, "a") + " q"),
       chunk("b.md#0", "p " + words(second, "b")), chunk("b.md#1", words(second, "b") + " q")},
      2);
}

// The deviation divides by the number of overlaps, not by one less: for 4 and 16 it is 6, so cv is
// 0.6. Dividing by one less would give about 0.85 and raise the finding.
TEST(ChunkDiagnostics, OverlapVarianceAboveCvOfSevenTenths) {
  config::Config config;
  config.chunk_overlap = 100;
  // Overlaps 4 and 16, 3 and 17, 2 and 18: mean 10, cv 0.6, exactly 0.7, and 0.8.
  for (const auto& [first, second, variance] :
       {std::tuple{4U, 16U, false}, {3U, 17U, false}, {2U, 18U, true}}) {
    EXPECT_EQ(has_code(overlapping(first, second), config, "OVERLAP_VARIANCE"), variance)
        << first << " " << second;
  }
}

// Both documents have the same overlap, so there is no spread. Twice 2 is 4, which is still
// allowed; 5 is not.
TEST(ChunkDiagnostics, OverlapExcessAboveTwiceTheConfiguredOverlap) {
  config::Config config;
  config.chunk_overlap = 2;
  for (const auto& [overlap, excess] : {std::pair{3U, false}, {4U, false}, {5U, true}}) {
    EXPECT_EQ(has_code(overlapping(overlap, overlap), config, "OVERLAP_EXCESS"), excess) << overlap;
  }
}

// A mean of 0 leaves cv undefined, and it must not produce a finding. The stops, the distinct
// texts and min_tokens 0 keep the sentence, duplicate and tiny checks quiet, so the list can be
// compared with empty.
TEST(ChunkDiagnostics, ZeroOverlapsGiveNoVarianceFinding) {
  config::Config config;
  config.min_tokens = 0;
  auto result = diagnose_chunks(
      corpus_of({chunk("d.md#0", "a b."), chunk("d.md#1", "c d."), chunk("d.md#2", "e f.")}),
      config);
  EXPECT_TRUE(result.findings.empty());
}

}  // namespace
}  // namespace korvane::diagnostics
