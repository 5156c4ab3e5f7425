// Shrinks a failing schedule by delta debugging over its events to the
// fewest that still break the same invariant, and writes it as a scenario
// that battsim runs as any other.
#pragma once

#include <string>

#include "sim/fuzz/campaign.h"

namespace battsim::fuzz {

struct Shrunk {
  Schedule schedule;      // the fewest events that still fail
  Violation violation;    // as the shrunk schedule shows it
  std::string scenario;   // the scenario text
  bool plain = false;     // every event is a scenario statement
  bool scenario_fails = false;  // plain, and battsim on the scenario reports a failure
  size_t from_events = 0;
  int runs = 0;
};

// nullopt when the schedule does not fail `invariant`.
std::optional<Shrunk> shrink(const Schedule& failing, const std::string& invariant, int max_runs = 4000);

}  // namespace battsim::fuzz
