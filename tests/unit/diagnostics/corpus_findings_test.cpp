/*
 * Checks two kinds of findings about a corpus as a whole: required metadata keys that documents
 * lack, and topics that hold too large or too small a share of the chunks. The builders set just
 * the metadata keys or the headings, and the results are compared as ordered lines of severity and
 * message. Most cases sit exactly on a threshold or one step beyond it.
 */
#include "diagnostics/corpus_findings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::diagnostics {
namespace {

// "LABEL message" per finding.
std::vector<std::string> lines(const std::vector<report::Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& finding : findings) {
    out.push_back(std::string(report::severity_label(finding.severity)) + " " + finding.message);
  }
  return out;
}

// Each key gets the same value, so documents differ only in which keys they have.
loader::Document document(std::vector<std::string> keys) {
  loader::Document doc;
  for (auto& key : keys) doc.metadata[key] = "x";
  return doc;
}

// "In key order" means the order in the configuration: region is reported before product, which
// sorting by name would reverse.
TEST(RequiredMetadata, HighOnlyWhenMoreThanHalfLackTheKeyInKeyOrder) {
  chunker::Corpus corpus;
  corpus.documents = {document({"version"}), document({"region", "version"}),
                      document({"region", "version"}), document({"version", "product"})};
  config::Config config;
  config.required_metadata = {"region", "product", "version"};
  // region: 2 of 4 missing (exactly half: Low); product: 3 of 4 (High); version: none.
  EXPECT_EQ(lines(required_metadata_findings(corpus, config)),
            (std::vector<std::string>{"LOW 2 docs missing region", "HIGH 3 docs missing product"}));
  const auto findings = required_metadata_findings(corpus, config);
  EXPECT_EQ(findings[0].code, "MISSING_METADATA");
  EXPECT_TRUE(findings[0].data.empty());

  config.required_metadata.clear();
  EXPECT_TRUE(required_metadata_findings(corpus, config).empty());
  config.required_metadata = {"region"};
  // With no documents there is no share to compute, and a required key raises nothing.
  EXPECT_TRUE(required_metadata_findings(chunker::Corpus{}, config).empty());
}

// A corpus whose chunks have these first headings ("" for none), in order.
chunker::Corpus chunks_with_topics(const std::vector<std::string>& topics) {
  chunker::Corpus corpus;
  for (const auto& topic : topics) {
    chunker::Chunk chunk;
    // The second heading is the same in each headed chunk, so a topic taken from it would show up
    // as "Sub" in the messages.
    if (!topic.empty()) chunk.headings = {topic, "Sub"};
    corpus.chunks.push_back(chunk);
  }
  return corpus;
}

TEST(TopicFindings, SharesAtTheirBoundariesInFirstMetOrder) {
  using Lines = std::vector<std::string>;
  // Chunks without headings are grouped under the topic "general".
  EXPECT_EQ(lines(topic_findings(chunks_with_topics({"", ""}))),
            Lines{"MEDIUM general topic dominates corpus (100%)"});
  EXPECT_TRUE(topic_findings(chunker::Corpus{}).empty());

  // B first met before A; 2 of 5 is exactly 40%: not dominant.
  EXPECT_EQ(lines(topic_findings(chunks_with_topics({"B", "A", "A", "B", "C"}))), Lines{});
  EXPECT_EQ(lines(topic_findings(chunks_with_topics({"B", "A", "A", "A", "B"}))),
            Lines{"MEDIUM A topic dominates corpus (60%)"});

  // 1 of 20 is exactly 5%: not low; 1 of 21 (4.76%) is, and prints as 5.
  std::vector<std::string> twenty(19, "Main");
  // Putting the rare topic in front makes it the first met, so its finding comes before that of
  // the larger topic.
  twenty.insert(twenty.begin(), "Rare");
  EXPECT_EQ(lines(topic_findings(chunks_with_topics(twenty))),
            Lines{"MEDIUM Main topic dominates corpus (95%)"});
  // The extra chunk does two things: it raises the total to 21, which takes Rare below 5%, and it
  // forms a second low topic, "general". Main falls to 19 of 21, 90.48%, printed as 90.
  twenty.push_back("");
  EXPECT_EQ(lines(topic_findings(chunks_with_topics(twenty))),
            (Lines{"LOW Rare coverage very low (5%)", "MEDIUM Main topic dominates corpus (90%)",
                   "LOW general coverage very low (5%)"}));
}

}  // namespace
}  // namespace korvane::diagnostics
