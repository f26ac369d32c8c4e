/*
 * Ranks one query over a documents directory and turns the outcome into JSON, HTML or text
 * fragments. inspect_query does the ranking and fills an Inspection, which the report functions
 * then only read. Results and excerpts are tied by position alone: excerpt i belongs to result i,
 * and an empty excerpt list means that the reports leave chunk text out.
 */
#include "retrieval/query_inspection.hpp"

#include "chunker/build_corpus.hpp"
#include "core/numbers.hpp"
#include "embeddings/embedder.hpp"
#include "report/report_output.hpp"

namespace korvane::retrieval {

Inspection inspect_query(const std::filesystem::path& docs, std::string_view query_text,
                         const config::Config& config, report::Detail detail) {
  const chunker::Corpus corpus = chunker::build_corpus(docs, config);
  const std::unique_ptr<embeddings::Embedder> embedder = embeddings::build_embedder(config);
  Inspection inspection{rank_query(corpus, *embedder, query_text, config), {}};
  // Under any other detail the list stays empty, which the report functions read as "no excerpts".
  if (detail == report::Detail::Ids) {
    // With repeated ids the later chunk is the one ranked, as in the ranking's own lookup.
    const ChunksById by_id = chunks_by_id(corpus.chunks);
    for (const RankedResult& result : inspection.results) {
      const auto it = by_id.find(result.chunk_id);
      // An id without a chunk still pushes an empty string, so later excerpts keep their index: if
      // the second of three results is unknown, the list is {text, "", text} and index 2 still
      // fits the third result.
      inspection.excerpts.push_back(
          it == by_id.end() ? "" : report::excerpt(it->second->text, k_excerpt_characters));
    }
  }
  return inspection;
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
                                  const Inspection& inspection) {
  core::JsonArray report;
  report.reserve(inspection.results.size());
  for (std::size_t i = 0; i < inspection.results.size(); ++i) {
    core::JsonValue entry = to_json(inspection.results[i]);
    // False for every entry when there are no excerpts, so the key is then absent rather than
    // empty.
    if (i < inspection.excerpts.size()) {
      // std::get needs the entry to hold an object, which to_json of a RankedResult returns; the
      // object is copied out, extended and put back.
      core::JsonObject object = std::get<core::JsonObject>(entry.storage());
      object.add("chunk_text", inspection.excerpts[i]);
      entry = std::move(object);
    }
    report.push_back(std::move(entry));
  }
  core::JsonObject object;
  object.add("meta", report::meta_header(command))
      .add("query", query_text)
      .add("report", std::move(report));
  return object;
}

// Escapes only query_text. The parts of page and the rows go in as they are, so they must already
// be valid markup.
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
  // Closes the paragraph that page.query_paragraph opened.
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

// Past the end there is no cell at all, while an empty excerpt still gives "<td></td>", so rows
// keep the same number of columns.
std::string excerpt_cell(const Inspection& inspection, std::size_t index) {
  if (index >= inspection.excerpts.size()) return "";
  return "<td>" + escape_html(inspection.excerpts[index]) + "</td>";
}

std::string excerpt_line(const Inspection& inspection, std::size_t index) {
  if (index >= inspection.excerpts.size()) return "";
  return "  text: " + inspection.excerpts[index] + "\n";
}

}  // namespace korvane::retrieval
