/*
 * Turns the parallel lists of a Simulation into a JUnit suite. One pass over the query specs
 * drives two cursors: an index shared by specs and retrievals, and an iterator over the
 * expectation rows that moves only for queries with expected documents. The two helpers build the
 * failure messages and put the query text in the details.
 */
#include "retrieval/simulation_junit.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/text.hpp"

namespace korvane::retrieval {

namespace {

report::JunitFailure missed(const ExpectationRow& row, std::string_view query,
                            const config::Config& config) {
  const std::string best = row.best_rank ? std::to_string(*row.best_rank) : "none";
  return {"missed-expectation",
          fmt::format("expected {} in the top {}; best rank: {}", core::list_notation(row.expected),
                      config.top_k, best),
          fmt::format("query: {}\ntop documents: {}", query, core::list_notation(row.top_docs))};
}

report::JunitFailure below(std::string_view type, std::string_view threshold_name, float threshold,
                           float score, std::string_view query) {
  return {std::string(type),
          fmt::format("top-1 similarity {:.2f} < {} {:.2f}", score, threshold_name, threshold),
          fmt::format("query: {}", query)};
}

}  // namespace

report::JunitSuite simulation_junit(std::string_view command,
                                    const std::optional<std::filesystem::path>& queries,
                                    const Simulation& simulation, const config::Config& config) {
  report::JunitSuite suite{fmt::format("korvane {}", command), {}};
  const std::string classname =
      fmt::format("{}:{}", command, queries ? queries->string() : "generated queries");
  // Rows exist only for queries that expect documents, in the same order as the queries.
  auto row = simulation.expectations.begin();
  for (std::size_t i = 0; i < simulation.specs.size(); ++i) {
    const QuerySpec& query = simulation.specs[i];
    report::JunitCase testcase{query.id, classname, {}};
    // If the first and third queries expect documents and the second does not, the third is judged
    // by the second row. The end check covers a simulation with fewer rows than such queries.
    if (!query.expect_docs.empty() && row != simulation.expectations.end()) {
      if (row->status == Expectation::Fail) {
        testcase.failures.push_back(missed(*row, query.query, config));
      }
      // Moves on after a pass too, or the next expecting query would be judged by this row.
      ++row;
    }
    if (i < simulation.retrievals.size()) {
      const float score = top1_score(simulation.retrievals[i]);
      const Top1Verdict verdict =
          top1_verdict(score, config.low_sim_threshold, config.no_match_threshold);
      // Tested separately from no_match, so one query can carry both failures.
      if (verdict.weak) {
        testcase.failures.push_back(
            below("weak", "low_sim_threshold", config.low_sim_threshold, score, query.query));
      }
      if (verdict.no_match) {
        testcase.failures.push_back(
            below("no-match", "no_match_threshold", config.no_match_threshold, score, query.query));
      }
    }
    suite.cases.push_back(std::move(testcase));
  }
  return suite;
}

}  // namespace korvane::retrieval
