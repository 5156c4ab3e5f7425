// Runs a scenario on a fresh virtual handheld: setup, the driver's load, the
// timeline, the checks over their windows, and the samples for the trace and
// the chart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/scenario.h"

namespace vh {
class Handheld;
}

namespace battsim {

struct RunOptions {
  std::optional<Nanos> every;  // a trace row at this interval; default one per monitor pass
  uint64_t seed = 1;
  // Instruments clipped onto the handheld: when it is switched on (before the
  // setup) and before it is switched off at the end of the run.
  std::function<void(vh::Handheld&)> on_switch_on, on_switch_off;
  std::optional<uint64_t> preempt;  // seeded pre-emption of the simulated threads; off when empty
};

// The columns of the trace (after `t`), in order.
const std::vector<Observable>& trace_columns();

struct Sample {
  Nanos t;                     // device time since the load
  std::vector<double> values;  // per trace column; NaN where this build cannot observe it
};

struct PageValue {
  std::string name;
  int64_t value;  // bytes 0-255, 32-bit fields signed
  std::string description;
};

struct RunReport {
  int exit_code = 0;  // 0 all held, 1 a check failed, 2 the scenario could not run
  std::vector<std::string> messages;  // failures and errors, as written to stderr
  Nanos device_time = 0;
  double wall_seconds = 0;
  uint64_t monitor_passes = 0;
  std::optional<uint64_t> suspends;
  double percent_start = 0, percent_end = 0;
  std::optional<double> soc_start, soc_end;
  int charge_cycles = 0;
  int held = 0, failed = 0;
  std::vector<Sample> samples;
  std::vector<bool> column_available;
  std::vector<PageValue> final_page;  // every page field at the end
};

// Checks that this build can run every statement and read every observable
// the scenario names; the errors as FILE:LINE:COL: messages.
std::vector<std::string> check_available(const Scenario& sc);

RunReport run_scenario(const Scenario& sc, const RunOptions& options);

}  // namespace battsim
