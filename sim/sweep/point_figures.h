// What one point of a sweep reports: a fixed set of columns, each a figure of
// the point's run. A figure the platform cannot give yet stays blank.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/scenario.h"

namespace battsim::sweep {

// The names of the figure columns, in order.
const std::vector<std::string>& figure_columns();

// Runs the scenario on a fresh handheld with that seed; one cell per figure
// column, CSV-ready.
std::vector<std::string> run_point(const Scenario& scenario, uint64_t seed);

// The cells of a point that gave no figures: only its exit status and why.
std::vector<std::string> figures_without_run(int exit_status, const std::string& message);

}  // namespace battsim::sweep
