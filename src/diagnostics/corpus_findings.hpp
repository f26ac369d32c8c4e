#pragma once

#include <vector>

#include "chunker/chunk.hpp"
#include "config/config.hpp"
#include "report/finding.hpp"

namespace korvane::diagnostics {

// MISSING_METADATA findings, one per required_metadata key that some documents lack, in key
// order: High when more than half of the documents lack it, else Low. Under Detail::Ids
// each names the documents that lack its key.
std::vector<report::Finding> required_metadata_findings(
    const chunker::Corpus& corpus, const config::Config& config,
    report::Detail detail = report::Detail::Summary);

// TOPIC_DOMINANCE (share > 40%) and TOPIC_LOW_COVERAGE (share < 5%) findings over the
// chunks' topics (first heading, else "general"), in the order each topic is first met.
// Under Detail::Ids each names the chunks of its topic.
std::vector<report::Finding> topic_findings(const chunker::Corpus& corpus,
                                            report::Detail detail = report::Detail::Summary);

}  // namespace korvane::diagnostics
