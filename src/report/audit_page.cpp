/*
 * Builds the audit page as one HTML string by appending sections in reading order.
 * render_audit_page opens the document, then takes summary, charts, findings, expectations and
 * coverage from the AuditPage, skipping optional parts that are absent. The section helpers are
 * local to this file, return finished markup and share no mutable state, so one can change without
 * touching the others. Texts from the page pass through escape_html at the point where they enter
 * markup, while chart bodies arrive as SVG from the chart functions.
 */
#include "report/audit_page.hpp"

#include <fmt/format.h>

#include "core/version.hpp"
#include "report/html.hpp"

namespace korvane::report {

namespace {

// The braces are CSS, so the sheet must reach fmt::format as an argument; inside a format string
// they would be read as replacement fields. The class names must match those written by the
// functions below. The print rules lift the 160px limit on id lists, because paper cannot scroll
// and the ids beyond it would be lost.
constexpr std::string_view k_style =
    "body{font-family:-apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif;margin:24px auto;"
    "max-width:980px;padding:0 16px;color:#1d2330;line-height:1.45}"
    "h1{margin:0 0 4px;font-size:26px}h2{margin:28px 0 10px;font-size:19px;"
    "border-bottom:1px solid #e3e6ec;padding-bottom:4px}"
    ".meta{color:#5b6475;margin:0 0 16px}"
    ".summary{display:grid;grid-template-columns:repeat(auto-fill,minmax(170px,1fr));gap:8px;"
    "margin:0;padding:0}"
    ".summary div{background:#f5f7fa;border:1px solid #e3e6ec;border-radius:6px;padding:8px 10px}"
    ".summary dt{font-size:12px;color:#5b6475;text-transform:uppercase;letter-spacing:.03em}"
    ".summary dd{margin:2px 0 0;font-size:17px;font-weight:600;overflow-wrap:anywhere}"
    ".finding{border-left:4px solid #9aa3b2;background:#fafbfc;margin:0 0 10px;padding:8px 12px}"
    ".finding.sev-high,.finding.sev-fail{border-color:#c8453b}"
    ".finding.sev-medium{border-color:#e0a030}.finding.sev-low{border-color:#3b7dd8}"
    ".finding p{margin:0}.sev{font-weight:700;font-size:12px;margin-right:6px}"
    ".code{font-family:ui-monospace,Menlo,Consolas,monospace;font-size:12px;color:#5b6475}"
    ".ids{margin:6px 0 0;padding:0;list-style:none;display:flex;flex-wrap:wrap;gap:4px 6px;"
    "max-height:160px;overflow:auto;font-size:12.5px}"
    ".ids li{font-family:ui-monospace,Menlo,Consolas,monospace;overflow-wrap:anywhere;"
    "background:#eef1f5;border-radius:4px;padding:1px 6px}"
    ".ids .note{font-family:inherit;color:#5b6475}"
    "figure{margin:0 0 18px}figcaption{font-size:13px;color:#5b6475}"
    "svg.chart{width:100%;height:auto;display:block}"
    ".chart-title{font-size:14px;font-weight:600;fill:#1d2330}"
    ".axis{stroke:#9aa3b2;stroke-width:1}.tick{font-size:11px;fill:#5b6475}"
    ".axis-label{font-size:12px;fill:#1d2330}.bar-label{font-size:12px;fill:#1d2330}"
    ".threshold{stroke:#1d2330;stroke-width:1.5;stroke-dasharray:5 4}"
    ".threshold-label{font-size:11px;fill:#1d2330;font-weight:600}"
    "table{border-collapse:collapse;width:100%;font-size:14px}"
    "th,td{border:1px solid #e3e6ec;padding:6px 8px;text-align:left;vertical-align:top}"
    "th{background:#f5f7fa}td.q{overflow-wrap:anywhere}"
    ".pass{color:#1f7a3a;font-weight:700}.fail{color:#c8453b;font-weight:700}"
    ".none{color:#5b6475}"
    "@media print{body{margin:0;max-width:none}.ids{max-height:none;overflow:visible}"
    "figure,.finding,tr{break-inside:avoid}h2{break-after:avoid}}";

// Info has no rule of its own in k_style, so it keeps the grey border of .finding, while High and
// Fail share one colour. With no default label, compilers can warn when a new Severity is missing
// here.
std::string_view severity_class(Severity severity) {
  switch (severity) {
    case Severity::High: return "sev-high";
    case Severity::Medium: return "sev-medium";
    case Severity::Low: return "sev-low";
    case Severity::Info: return "sev-info";
    case Severity::Fail: return "sev-fail";
  }
  // Reached only by a value outside the enumerators; the div then carries just the finding class.
  return "";
}

std::string summary_section(const std::vector<SummaryItem>& summary) {
  std::string html = "<section id=\"summary\"><h2>Summary</h2><dl class=\"summary\">";
  for (const SummaryItem& item : summary) {
    html += fmt::format("<div><dt>{}</dt><dd>{}</dd></div>", escape_html(item.label),
                        escape_html(item.value));
  }
  return html + "</dl></section>";
}

std::string finding_html(const Finding& finding) {
  std::string html = fmt::format(
      "<div class=\"finding {}\" data-code=\"{}\"><p><span class=\"sev\">{}</span>{} "
      "<span class=\"code\">{}</span></p>",
      severity_class(finding.severity), escape_html(finding.code), severity_label(finding.severity),
      escape_html(finding.message), escape_html(finding.code));
  // Absent subjects and an empty id list are treated alike, which avoids writing an empty list
  // element.
  if (finding.subjects && !finding.subjects->ids.empty()) {
    const Subjects& subjects = *finding.subjects;
    html += fmt::format("<ul class=\"ids\" data-key=\"{}\" data-count=\"{}\">",
                        escape_html(subjects.key), subjects.ids.size());
    // The page writes the whole id list, unlike format_findings, which stops at k_listed_subjects;
    // the style sheet makes long lists scroll.
    for (std::size_t i = 0; i < subjects.ids.size(); ++i) {
      html += "<li>" + escape_html(subjects.ids[i]);
      // Notes are matched to ids by index and may be fewer or absent, so the bound check must come
      // before the access. With three ids and one non-empty note, only the first id gets a note.
      if (i < subjects.notes.size() && !subjects.notes[i].empty()) {
        html += " <span class=\"note\">(" + escape_html(subjects.notes[i]) + ")</span>";
      }
      html += "</li>";
    }
    html += "</ul>";
  }
  return html + "</div>";
}

std::string findings_section(const std::vector<Finding>& findings) {
  std::string html =
      fmt::format("<section id=\"findings\"><h2>Findings ({})</h2>", findings.size());
  if (findings.empty()) html += "<p>No findings.</p>";
  for (const Finding& finding : findings) html += finding_html(finding);
  return html + "</section>";
}

// All three arguments go in unescaped: svg has to remain markup, and the callers here pass
// literals for id and caption.
std::string figure(std::string_view id, const std::string& svg, std::string_view caption) {
  return fmt::format("<figure id=\"{}\">{}<figcaption>{}</figcaption></figure>", id, svg, caption);
}

std::string expectation_section(const std::vector<ExpectationLine>& lines) {
  std::string html =
      "<section id=\"expectations\"><h2>Expectations</h2><table><thead><tr><th>Query</th>"
      "<th>Expected documents</th><th>Best rank</th><th>Result</th></tr></thead><tbody>";
  for (const ExpectationLine& line : lines) {
    std::string expected;
    for (const std::string& doc : line.expected) {
      // The first document finds expected empty and gets no comma, later ones do, so a and b read
      // as "a, b". Names are escaped before their tags are added, which is why expected goes into
      // the row as it is.
      expected += (expected.empty() ? "" : ", ") + ("<code>" + escape_html(doc) + "</code>");
    }
    // A missing best_rank shows as an en dash. The result comes from the pass flag alone and is
    // not derived from the rank here.
    html += fmt::format(
        "<tr><td class=\"q\"><code>{}</code> {}</td><td>{}</td><td>{}</td><td class=\"{}\">{}"
        "</td></tr>",
        escape_html(line.query_id), escape_html(line.query), expected,
        line.best_rank ? std::to_string(*line.best_rank) : "\u2013", line.pass ? "pass" : "fail",
        line.pass ? "PASS" : "FAIL");
  }
  // The section may be present with no lines; this row then fills the table, and its colspan must
  // equal the number of header columns.
  if (lines.empty()) {
    html += "<tr><td colspan=\"4\" class=\"none\">No query names expected documents.</td></tr>";
  }
  return html + "</tbody></table></section>";
}

std::string coverage_section(const CoverageBands& bands) {
  const std::vector<Segment> segments{
      {fmt::format("good (\u2265 {:.2f})", bands.low_sim_threshold), bands.good, k_colour_good},
      {fmt::format("weak (< {:.2f})", bands.low_sim_threshold), bands.weak, k_colour_warn},
      {fmt::format("no match (< {:.2f})", bands.no_match_threshold), bands.none, k_colour_bad}};
  std::string html = "<section id=\"coverage\"><h2>Coverage</h2>";
  html += stacked_bar_svg("Queries by top-1 score", segments);
  // The arguments are numbered because both thresholds appear twice. With low_sim_threshold 0.5
  // and no_match_threshold 0.3 the rules read: at least 0.50, from 0.30 to below 0.50, and below
  // 0.30. Rounding affects only the display, as the counts arrive ready-made. The less-than signs
  // are entities because this literal does not pass through escape_html.
  html += fmt::format(
      "<table><thead><tr><th>Band</th><th>Rule</th><th>Queries</th></tr></thead><tbody>"
      "<tr><td>good</td><td>top-1 \u2265 {0:.2f}</td><td>{2}</td></tr>"
      "<tr><td>weak</td><td>{1:.2f} \u2264 top-1 &lt; {0:.2f}</td><td>{3}</td></tr>"
      "<tr><td>no match</td><td>top-1 &lt; {1:.2f}</td><td>{4}</td></tr></tbody></table>",
      bands.low_sim_threshold, bands.no_match_threshold, bands.good, bands.weak, bands.none);
  return html + "</section>";
}

}  // namespace

std::string render_audit_page(const AuditPage& page) {
  // The policy stands ahead of the style element because a policy in a meta element governs only
  // what follows it. It goes unescaped into a double-quoted attribute, so k_audit_page_policy must
  // not contain a double quote.
  std::string html = fmt::format(
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/>"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"{}\"/>"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>"
      "<title>{}</title><style>{}</style></head>\n<body>",
      k_audit_page_policy, escape_html(page.heading), k_style);
  html += fmt::format("<header><h1>{}</h1><p class=\"meta\">korvane {} \u00b7 {}</p></header>\n",
                      escape_html(page.heading), core::k_version, escape_html(page.command));
  html += summary_section(page.summary) + "\n";
  // The charts first: the shape of the problem before the list of its cases.
  if (page.token_counts || page.top1_scores || page.top1_shares) {
    // The condition above keeps the heading from standing over nothing. A chart added to AuditPage
    // has to join it too, or it would be dropped whenever it is the only chart.
    html += "<section id=\"charts\"><h2>Charts</h2>";
    if (page.token_counts) {
      html += figure("chunk-tokens", histogram_svg(*page.token_counts),
                     "Chunks by token count; dashed lines mark min_tokens and max_tokens.");
    }
    if (page.top1_scores) {
      html += figure("top1-scores", histogram_svg(*page.top1_scores),
                     "Queries by the score of their rank-1 chunk; dashed lines mark the weak "
                     "and no-match thresholds.");
    }
    if (page.top1_shares) {
      html += figure("top1-shares", bar_chart_svg(*page.top1_shares),
                     "Share of queries each document wins at rank 1; the dashed line marks "
                     "dominant_threshold.");
    }
    html += "</section>\n";
  }
  html += findings_section(page.findings) + "\n";
  // Presence of the optional decides, not its content: an empty vector still yields the section
  // with its placeholder row.
  if (page.expectations) html += expectation_section(*page.expectations) + "\n";
  if (page.coverage) html += coverage_section(*page.coverage) + "\n";
  html += "</body></html>\n";
  return html;
}

}  // namespace korvane::report
