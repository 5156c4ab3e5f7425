// A sweep plan: one scenario and a grid of parameters over it.
//
//   # comment
//   scenario day.scn                 the scenario, relative to the plan's folder
//   param temperature = 0, 10, 25, 40
//   param load = 120, 250
//   seeds 1..4                       run seeds (a list, or a range A..B); default 1
//
// The grid is every combination of the parameters' values and the seeds; the
// first parameter varies slowest and the seed fastest. Each parameter is
// substituted into the scenario's text wherever `${NAME}` stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace battsim::sweep {

struct Parameter {
  std::string name;
  std::vector<std::string> values;
  int line = 0;
};

struct Plan {
  std::string file;           // the plan, as named on the command line
  std::string scenario_path;  // resolved against the plan's folder
  std::vector<Parameter> params;
  std::vector<uint64_t> seeds{1};
};

struct PlanResult {
  Plan plan;
  std::vector<std::string> errors;  // FILE:LINE: what is wrong
  bool ok() const { return errors.empty(); }
};

// More points than this is a mistake in the plan rather than a sweep.
constexpr uint64_t kMaxPoints = 1000000;
constexpr size_t kMaxPlanBytes = 1 << 20;

PlanResult parse_plan(const std::string& text, const std::string& file);

}  // namespace battsim::sweep
