/*
 * Loads two simulation reports, compares them, and delivers the result as JSON and as readable
 * text. The text is either a summary or a table, both built from the same Comparison as the JSON.
 * Gates are evaluated last and end the command with a coded error, so a failing comparison has
 * already been reported by then. Input errors and a limit out of range stop the command before any
 * output.
 */
#include "compare_runs/compare_runs_command.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>

#include "compare_runs/comparison.hpp"
#include "core/error.hpp"
#include "core/fs.hpp"
#include "core/numbers.hpp"

namespace korvane::compare_runs {
namespace {

// Reading and parsing run under separate contexts, so a failure can be told apart as one or the
// other, with the path in both.
SimMetrics read_report(const std::filesystem::path& path) {
  const std::string text =
      core::with_context("opening " + path.string(), [&] { return core::read_file(path); });
  return core::with_context("parsing " + path.string(), [&] { return read_sim_metrics(text); });
}

std::string doc_or_none(const Dominant& dominant) { return dominant.doc_id.value_or("<none>"); }

// Takes a fraction, not a percentage: 0.25 is formatted as 25, without decimals.
std::string percent(float rate) { return core::format_fixed(rate * 100.0F, 0); }

std::string summary_text(const Comparison& c) {
  std::string out = "Retrieval comparison\n" + std::string(20, '=') + "\n\n";
  out += fmt::format("Verdict: {}\n", c.verdict);
  out += fmt::format("Queries: before {} | after {}\n", c.queries_before, c.queries_after);
  if (c.query_count_mismatch) {
    out += fmt::format(
        "WARNING: query count mismatch; comparisons may be misleading (before {} vs after {})\n",
        c.queries_before, c.queries_after);
  }
  out += fmt::format("Avg top-1 similarity: before {} | after {}\n",
                     core::format_fixed(c.avg_top1_similarity_before, 3),
                     core::format_fixed(c.avg_top1_similarity_after, 3));
  out += fmt::format("Weak matches: before {} | after {}\n", c.weak_before, c.weak_after);
  out += fmt::format("No matches: before {} | after {}\n", c.no_match_before, c.no_match_after);
  out += fmt::format("Top-1 dominant: before {} ({}%) | after {} ({}%)\n",
                     doc_or_none(c.dominant_before), percent(c.dominant_before.rate),
                     doc_or_none(c.dominant_after), percent(c.dominant_after.rate));
  // Each list gets a line only when it has entries; a neutral comparison may show both, since
  // equally many metrics can improve and regress.
  if (!c.improved_metrics.empty()) {
    out += fmt::format("Improved metrics: {}\n", fmt::join(c.improved_metrics, ", "));
  }
  if (!c.regressed_metrics.empty()) {
    out += fmt::format("Regressed metrics: {}\n", fmt::join(c.regressed_metrics, ", "));
  }
  out += "\nTop-1 documents (counts):\n";
  for (const DocDelta& doc : c.top1_docs) {
    out += fmt::format("- {}: {} -> {} (Δ {})\n", doc.doc_id, doc.before, doc.after, doc.delta);
  }
  return out;
}

std::string table_text(const Comparison& c) {
  std::string out = fmt::format("Verdict: {}\n", c.verdict);
  if (c.query_count_mismatch) {
    out += fmt::format("WARNING: query count mismatch (before {} vs after {})\n", c.queries_before,
                       c.queries_after);
  }
  // The label column is 27 wide here and in both row helpers, so change them together. The rule
  // below is as long as this header: 27 + 6 + 3 + 5 + 3 + 5 = 49.
  out += fmt::format("{:<27}Before   After   Delta\n", "Metric");
  out += std::string(49, '-') + "\n";
  // The delta is taken before rounding and can differ in the last digit from the columns shown:
  // 0.1004 to 0.2006 prints as 0.100 and 0.201, with a delta of 0.100.
  const auto float_row = [&](std::string_view label, float before, float after) {
    out += fmt::format("{:<27}{}   {}   {}\n", label, core::format_fixed(before, 3),
                       core::format_fixed(after, 3), core::format_signed(after - before, 3));
  };
  // The delta carries its sign even when it is not negative: 3 to 5 prints +2, and no change
  // prints +0.
  const auto count_row = [&](std::string_view label, std::uint64_t before, std::uint64_t after) {
    out += fmt::format("{:<27}{:>6}   {:>5}   {:+}\n", label, before, after,
                       count_change(before, after));
  };
  float_row("Avg top-1 similarity", c.avg_top1_similarity_before, c.avg_top1_similarity_after);
  count_row("Weak matches", c.weak_before, c.weak_after);
  count_row("No matches", c.no_match_before, c.no_match_after);
  float_row("Top-1 dominant rate", c.dominant_before.rate, c.dominant_after.rate);
  out += "\nTop-1 document deltas:\n";
  for (const DocDelta& doc : c.top1_docs) {
    out +=
        fmt::format("{:<24} {:>6} -> {:<6} ({:+})\n", doc.doc_id, doc.before, doc.after, doc.delta);
  }
  return out;
}

// The message of the first --fail-if-* gate that trips, in the order CI jobs rely on.
std::optional<std::string> failed_gate(const cli::CompareRuns& args, const Comparison& c) {
  // Gates are independent and off unless requested. Only the first to trip is reported, so moving
  // one changes which message a run with several failures gives.
  if (args.fail_if_weak_increases && c.weak_after > c.weak_before) {
    return fmt::format("Fail: weak matches increased ({} -> {})", c.weak_before, c.weak_after);
  }
  if (args.fail_if_no_match_increases && c.no_match_after > c.no_match_before) {
    return fmt::format("Fail: no-match queries increased ({} -> {})", c.no_match_before,
                       c.no_match_after);
  }
  // This tolerance, about 1.2e-7, is tighter than the 1e-6 margin behind the verdict. A drop from
  // 0.5 to 0.4999995 trips this gate, though the metric is not listed as regressed.
  if (args.fail_if_similarity_drops &&
      c.avg_top1_similarity_before >
          c.avg_top1_similarity_after + std::numeric_limits<float>::epsilon()) {
    return fmt::format("Fail: avg top-1 similarity dropped ({} -> {})",
                       core::format_fixed(c.avg_top1_similarity_before, 3),
                       core::format_fixed(c.avg_top1_similarity_after, 3));
  }
  // Depends on the exact verdict text set by compare_runs. One regressed metric is not enough if
  // another improved, because the verdict is then NEUTRAL.
  if (args.fail_if_regressed && c.verdict == "REGRESSED") {
    return "Fail: compare verdict is REGRESSED";
  }
  if (args.fail_if_query_count_mismatch && c.query_count_mismatch) {
    return fmt::format("Fail: query counts differ (before {} vs after {})", c.queries_before,
                       c.queries_after);
  }
  // Looks at the later run alone, whatever the baseline was. A rate equal to the limit passes, and
  // an unset limit turns the gate off.
  if (args.fail_if_top1_dominant_rate_exceeds &&
      c.dominant_after.rate > *args.fail_if_top1_dominant_rate_exceeds) {
    return fmt::format("Fail: top-1 dominant rate after is {} for {} > threshold {}",
                       core::format_fixed(c.dominant_after.rate, 3),
                       c.dominant_after.doc_id.value_or("<unknown>"),
                       core::format_fixed(*args.fail_if_top1_dominant_rate_exceeds, 3));
  }
  // Compares the rates without a margin, so even a tiny rise trips it; a change of dominant
  // document at the same rate does not.
  if (args.fail_if_top1_dominant_rate_increases && c.dominant_after.rate > c.dominant_before.rate) {
    return fmt::format("Fail: top-1 dominant rate increased ({} {} -> {} {})",
                       core::format_fixed(c.dominant_before.rate, 3),
                       doc_or_none(c.dominant_before), core::format_fixed(c.dominant_after.rate, 3),
                       doc_or_none(c.dominant_after));
  }
  return std::nullopt;
}

}  // namespace

void run_compare_runs(const cli::CompareRuns& args, const report::OutputOptions& outputs) {
  const SimMetrics before = read_report(args.baseline);
  const SimMetrics after = read_report(args.improved);
  const Comparison comparison = compare_runs(before, after);

  // Checked before anything is written, so a mistyped limit leaves no half-done report.
  if (const auto& limit = args.fail_if_top1_dominant_rate_exceeds;
      limit && !(*limit >= 0.0F && *limit <= 1.0F)) {
    // The condition negates the in-range test rather than testing for values outside it, so a NaN
    // limit, which fails both comparisons, is refused too.
    throw core::Error("fail_if_top1_dominant_rate_exceeds must be in [0, 1], got " +
                      core::format_shortest(*limit));
  }

  const core::JsonValue json = to_json(comparison);
  report::write_report_json(outputs, "compare_runs.json", json);
  report::print_report(
      outputs, json,
      args.format == cli::CompareFormat::Table ? table_text(comparison) : summary_text(comparison));

  // Must stay after the report is written and printed: the throw leaves the function, and the
  // output is what explains the failure.
  if (const auto failure = failed_gate(args, comparison)) {
    throw core::ExitCodedError(core::k_exit_compare_gate, *failure);
  }
}

}  // namespace korvane::compare_runs
