#include "retrieval/query_inspection.hpp"

#include "chunker/build_corpus.hpp"
#include "core/numbers.hpp"
#include "embeddings/embedder.hpp"
#include "report/report_output.hpp"

namespace korvane::retrieval {

std::vector<RankedResult> inspect_query(const std::filesystem::path& docs,
                                        std::string_view query_text, const config::Config& config) {
  const chunker::Corpus corpus = chunker::build_corpus(docs, config);
  const std::unique_ptr<embeddings::Embedder> embedder = embeddings::build_embedder(config);
  return rank_query(corpus, *embedder, query_text, config);
}

core::JsonValue to_json(const ScoreExplanation& e) {
  core::JsonObject object;
  object.add("chunk_id", e.chunk_id)
      .add("similarity", e.similarity)
      .add("keyword_overlap", e.keyword_overlap)
      .add("keyword_overlap_norm", e.keyword_overlap_norm)
      .add("keyword_boost", e.keyword_boost)
      .add("phrase_match", e.phrase_match)
      .add("phrase_boost", e.phrase_boost)
      .add("token_count", e.token_count)
      .add("metadata_boost", e.metadata_boost)
      .add("length_penalty", e.length_penalty)
      .add("total_score", e.total_score);
  return object;
}

core::JsonValue to_json(const RankedResult& result) {
  core::JsonObject object;
  object.add("rank", result.rank)
      .add("chunk_id", result.chunk_id)
      .add("doc_id", result.doc_id)
      .add("score", result.score)
      .add("explanation", to_json(result.explanation));
  return object;
}

core::JsonValue inspection_report(std::string_view command, std::string_view query_text,
                                  const std::vector<RankedResult>& results) {
  core::JsonArray report;
  report.reserve(results.size());
  for (const RankedResult& result : results) report.push_back(to_json(result));
  core::JsonObject object;
  object.add("meta", report::meta_header(command))
      .add("query", query_text)
      .add("report", std::move(report));
  return object;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string render_html(const HtmlPage& page, std::string_view query_text, std::string_view rows) {
  std::string html =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"/><meta "
      "name=\"viewport\" content=\"width=device-width, initial-scale=1\"/><title>";
  html += page.title;
  html += "</title><style>";
  html += page.style;
  html += "</style></head><body><h1>";
  html += page.heading;
  html += "</h1>";
  html += page.query_paragraph;
  html += "<strong>Query:</strong> ";
  html += escape_html(query_text);
  html += "</p><table><thead><tr>";
  for (std::string_view cell : page.header_cells) {
    html += "<th>";
    html += cell;
    html += "</th>";
  }
  html += "</tr></thead><tbody>";
  html += rows;
  html += "</tbody></table></body></html>";
  return html;
}

}  // namespace korvane::retrieval
