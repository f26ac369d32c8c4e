/*
 * Runs the chunk diagnostics over a document folder and hands one result to several outputs. The
 * corpus is built first, then diagnosed into statistics and findings. The findings are kept in two
 * lists: the full one goes to the HTML page, the reported one to the JSON and the printed text.
 */
#include "diagnostics/chunks_command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "chunker/build_corpus.hpp"
#include "core/numbers.hpp"
#include "diagnostics/chunk_diagnostics.hpp"
#include "diagnostics/chunk_page.hpp"

namespace korvane::diagnostics {
namespace {

// Whole-number percentage for the text report; the divisor is at least 1, so an empty corpus
// prints 0 instead of dividing by zero. For example, 1 of 4 chunks gives 0.25 x 100, printed as
// 25.
std::string percent(std::uint64_t count, std::uint64_t total) {
  const float share =
      static_cast<float>(count) / static_cast<float>(std::max<std::uint64_t>(total, 1)) * 100.0F;
  return core::format_fixed(share, 0);
}

std::string text_report(const ChunkDiagnostics& diagnostics, const config::Config& config) {
  const ChunkStats& stats = diagnostics.stats;
  std::string out = "Chunk Diagnostics\n=================\n\n";
  out += fmt::format("Chunks: {}\n", stats.chunks);
  out += fmt::format("Avg tokens: {}\n", core::format_fixed(stats.avg_tokens, 1));
  out +=
      fmt::format("Large (>{}): {} ({}%) | Small (<{}): {} ({}%)\n", config.max_tokens,
                  stats.large_chunks, percent(stats.large_chunks, stats.chunks), config.min_tokens,
                  stats.small_chunks, percent(stats.small_chunks, stats.chunks));
  out += "\n";
  out += report::format_findings(diagnostics.findings);
  return out;
}

}  // namespace

void run_chunks(const cli::Chunks& args, const config::Config& config,
                const report::OutputOptions& outputs) {
  chunker::Corpus corpus = chunker::build_corpus(args.path, config);
  ChunkDiagnostics diagnostics = diagnose_chunks(corpus, config, report::finding_detail(outputs));
  // Takes the full list out before the next line refills diagnostics.findings with the reported
  // one, which text_report reads later. The statistics are a separate member and stay valid after
  // the move.
  const std::vector<report::Finding> all_findings = std::move(diagnostics.findings);
  diagnostics.findings = report::reported_findings(outputs, all_findings);

  report::CommonReport report;
  report.command = "chunks";
  report.documents = corpus.documents.size();
  report.chunks = corpus.chunks.size();
  report.findings = diagnostics.findings;
  report.chunk_stats = core::JsonValue(to_json(diagnostics.stats));
  const core::JsonValue json = report::to_json(report);

  report::write_report_json(outputs, "chunks.json", json);
  if (outputs.html_report) {
    report::AuditPage page;
    page.command = "chunks";
    page.heading = "Chunk Diagnostics";
    page.summary.push_back({"Documents path", args.path.string()});
    add_chunks_to_page(page, corpus, diagnostics.stats, config);
    page.findings = all_findings;
    report::write_html_report(outputs, report::render_audit_page(page));
  }
  report::print_report(outputs, json, text_report(diagnostics, config));
}

}  // namespace korvane::diagnostics
