#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "config/config.hpp"
#include "report/junit.hpp"
#include "retrieval/simulation.hpp"

namespace korvane::retrieval {

// One test case per query of the simulation, in query-set order, named by the query id with
// "{command}:{query file}" as its class. A query fails for a missed expectation (a FAIL row),
// for being weak and for having no match, with a <failure> of that type for each, so the
// failures of a type are as many as the report counts.
report::JunitSuite simulation_junit(std::string_view command,
                                    const std::optional<std::filesystem::path>& queries,
                                    const Simulation& simulation, const config::Config& config);

}  // namespace korvane::retrieval
