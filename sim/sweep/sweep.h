// A sweep: a plan read and checked, its points run in workers, one CSV row
// per point in the order of the grid.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/sweep/grid.h"
#include "sim/sweep/plan.h"
#include "sim/sweep/substitute.h"

namespace battsim::sweep {

struct Sweep {
  Plan plan;
  Template scenario;
  std::vector<uint64_t> points;  // the shard's points, in order
};

// Reads the plan and its scenario and checks every point of the shard: its
// scenario, with the point's values in it, must parse and run in this build.
// nullopt with the errors when anything is wrong; nothing has run then.
std::optional<Sweep> load_sweep(const std::string& plan_path, Shard shard, std::vector<std::string>* errors);

struct SweepSummary {
  uint64_t points = 0, failed = 0;  // failed: a point whose exit status is not 0
  bool interrupted = false;         // `stop` ended it: the rows are those that had finished
  long largest_worker_kb = 0;
};

// The CSV's first line: point, the parameters, seed, the figures.
std::string csv_header(const Plan& plan);

// Runs the points, `jobs` at a time, and writes the header and a row per
// point to `csv` as they complete, in the grid's order.
// `stop` ends it early (see run_in_workers); on_point(done, total) follows
// the rows as they are written.
struct SweepHooks {
  std::function<bool()> stop;
  std::function<void(uint64_t done, uint64_t total)> on_point;
};
SweepSummary run_sweep(const Sweep& sweep, unsigned jobs, std::ostream& csv, const SweepHooks& hooks = {});

}  // namespace battsim::sweep
