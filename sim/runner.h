// Runs a scenario on a fresh virtual handheld: setup, the driver's load, the
// timeline, the checks over their windows, and the samples for the trace and
// the chart.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sim/scenario.h"

namespace vh {
class Handheld;
}

namespace battsim {

struct Sample {
  Nanos t;                     // device time since the load
  std::vector<double> values;  // per sampled column; NaN where this build cannot observe it
};

struct PageValue {
  std::string name;
  int64_t value;  // bytes 0-255, 32-bit fields signed
  std::string description;
};

// `at T show page`: the page and the world at that moment, as a status
// command on the handheld would show them.
struct Snapshot {
  std::string where;  // FILE:LINE (and the repetition)
  Nanos at = 0;
  std::vector<PageValue> page;
  std::vector<std::pair<std::string, std::string>> world;  // observable, value as messages show it
};

struct RunOptions {
  std::optional<Nanos> every;  // a trace row at this interval; default one per monitor pass
  uint64_t seed = 1;
  // Instruments clipped onto the handheld: when it is switched on (before the
  // setup) and before it is switched off at the end of the run.
  std::function<void(vh::Handheld&)> on_switch_on, on_switch_off;
  std::optional<uint64_t> preempt;  // seeded pre-emption of the simulated threads; off when empty
  // The columns every sample holds; empty: trace_columns().
  std::vector<Observable> columns;
  // Each sample as it is taken (the trace is written from here, row by row).
  std::function<void(const Sample&)> on_sample;
  // Every sample in RunReport::samples (memory grows with device time)...
  bool keep_samples = true;
  // ... or, when this is not 0 and keep_samples is false, a series of about
  // this many intervals, each keeping its first and last sample and those
  // with the lowest and highest value of each of `extreme_columns` (indices
  // into the columns), so that spikes survive.
  size_t series_intervals = 0;
  std::vector<int> extreme_columns;
  // The handheld's record of LED settings is dropped every 64 passes, so that
  // memory does not grow with device time; true keeps it for a caller that
  // reads it after the run.
  bool keep_handheld_records = false;
  // Now and then during the run: device time done, of the total.
  std::function<void(Nanos done, Nanos total)> on_progress;
  // When this reads other than 0, the run stops at the next moment the
  // handheld is consistent: the end of a monitor pass, or any moment while
  // the system sleeps or has no power (at the latest a minute of device time
  // later). What ran is reported; the checks still open are not judged.
  const volatile std::sig_atomic_t* interrupt = nullptr;
  // Each `show page` as it runs.
  std::function<void(const Snapshot&)> on_show;
};

// The default columns of the trace (after `t`), in order.
const std::vector<Observable>& trace_columns();

// One verdict of one expectation (of one repetition of a repeated block).
struct ExpectationResult {
  std::string file;
  int line = 0;
  int repetition = 0, repetitions = 0;
  std::string text;    // as written after `expect`
  bool held = false;
  Nanos at = 0;        // the moment of the verdict
  std::string seen;    // the value seen then, as messages show it
  // The same as numbers (an LED's or the charger's state as its code); NaN
  // where there is none (a client call that failed).
  double value = std::numeric_limits<double>::quiet_NaN();
  double expected = std::numeric_limits<double>::quiet_NaN();
};

struct RunReport {
  int exit_code = 0;  // 0 all held, 1 a check failed, 2 the scenario could not run
  bool interrupted = false;  // stopped before its end (RunOptions::interrupt)
  int unjudged = 0;          // checks whose windows were still open then
  std::string interrupted_by;  // the signal's name, as the caller that asked tells it
  std::vector<std::string> messages;  // failures and errors, as written to stderr
  Nanos device_time = 0;
  Nanos planned_time = 0;  // where the run was to end
  double wall_seconds = 0;
  uint64_t monitor_passes = 0;
  std::optional<uint64_t> suspends;
  std::optional<uint64_t> brownouts;      // where the world models them
  std::optional<uint64_t> eeprom_copies;  // programming cycles of the monitor's EEPROM during the run
  double percent_start = 0, percent_end = 0;
  double charge_start = 0, charge_end = 0;  // RemainingCharge, mAh
  std::optional<double> soc_start, soc_end;
  int charge_cycles = 0;
  int held = 0, failed = 0;
  std::vector<ExpectationResult> results;  // in the order the verdicts fell
  std::vector<Observable> columns;         // of every sample
  std::vector<Sample> samples;             // all, or the bounded series (see RunOptions)
  std::vector<bool> column_available;
  std::vector<PageValue> final_page;  // every page field at the end
};

// Checks that this build can run every statement and read every observable
// the scenario names; the errors as FILE:LINE:COL: messages.
std::vector<std::string> check_available(const Scenario& sc);

// Device time from the load to the run's end: `at T end`, or the last
// statement and check window.
Nanos planned_length(const Scenario& sc);

RunReport run_scenario(const Scenario& sc, const RunOptions& options);

}  // namespace battsim
