/*
 * Loads three small files written out of order and follows them from raw text to numbered chunks.
 * Documents come back in name order, and c.md, which holds only white space, stays in the list
 * with empty text but yields no chunk.
 */
#include "chunker/build_corpus.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace korvane::chunker {
namespace {

TEST(BuildCorpus, NormalisesAndNumbersChunksAcrossDocuments) {
  korvane::testing::TempDir tree;
  tree.write("b.md", "# B1\none\n# B2\ntwo\n");
  tree.write("a.txt", "\n\nfirst   \r\n\n\n\nsecond\n# A2\nthird\n");
  tree.write("c.md", "\n \n");
  Corpus corpus = build_corpus(tree.path(), config::Config{});
  ASSERT_EQ(corpus.documents.size(), 3U);
  EXPECT_EQ(corpus.documents[0].text, "first\n\nsecond\n# A2\nthird");
  EXPECT_EQ(corpus.documents[2].text, "");
  std::vector<std::string> ids;
  for (const auto& chunk : corpus.chunks) ids.push_back(chunk.id);
  // Numbering runs on through the corpus, so b.md starts at 2.
  EXPECT_EQ(ids, (std::vector<std::string>{"a.txt#0", "a.txt#1", "b.md#2", "b.md#3"}));
  EXPECT_EQ(corpus.chunks[0].text, "first\nsecond");
  // Line spans name their document's place in the list.
  EXPECT_EQ(corpus.chunks[1].lines.document, 0U);
  EXPECT_EQ(corpus.chunks[3].lines.document, 1U);
  // Counts non-blank lines from zero: "# B2" is b.md's third.
  EXPECT_EQ(corpus.chunks[3].lines.first, 2U);
}

}  // namespace
}  // namespace korvane::chunker
