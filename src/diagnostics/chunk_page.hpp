#pragma once

#include "chunker/chunk.hpp"
#include "config/config.hpp"
#include "diagnostics/chunk_diagnostics.hpp"
#include "report/audit_page.hpp"

namespace korvane::diagnostics {

// Adds what the chunks show on the audit page: their token statistics to the summary and the
// token-count chart with min_tokens and max_tokens.
void add_chunks_to_page(report::AuditPage& page, const chunker::Corpus& corpus,
                        const ChunkStats& stats, const config::Config& config);

}  // namespace korvane::diagnostics
