#pragma once

#include "config/config.hpp"
#include "report/audit_page.hpp"
#include "retrieval/simulation.hpp"

namespace korvane::retrieval {

// Adds what a simulation shows on the audit page: its counts to the summary, the top-1 score
// and top-1 share charts with their thresholds, the expectation table and the coverage bands.
void add_simulation_to_page(report::AuditPage& page, const Simulation& simulation,
                            const config::Config& config);

}  // namespace korvane::retrieval
