// What a running schedule shares with its event kinds and invariants: the
// handheld, the scenario adapter, the clocks that count awake device time,
// and the places where a violation is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/handheld.h"
#include "sim/fuzz/eeprom_oracle.h"
#include "sim/fuzz/one_wire_spy.h"
#include "sim/world.h"

namespace battsim::fuzz {

struct Violation {
  Nanos at = 0;              // device time after the load
  std::string invariant;     // its name in the table of invariants
  std::string what;          // what was seen
  std::string expect_line;   // a scenario check that fails at `at`, or empty
};

// A client call made on a thread of its own, not waited for.
struct AsyncClient {
  std::shared_ptr<bool> done;
  Nanos awake_at_start = 0;
  uint64_t brownouts_at_start = 0;  // a loss of power after it ends its thread: a failed call
  std::string what;
};

// Something that waits for a moment of the driver's (a refresh under way)
// and then acts; polled every millisecond while armed. Returns the scenario
// statement of what it did once it fires.
struct Trigger {
  Nanos expires = 0;  // device time after the load
  std::function<std::optional<std::string>()> poll;
};

class Context {
 public:
  Context(vh::Handheld& hh, World& world, uint64_t seed) : hh(hh), world(world), seed(seed) {}

  Nanos rel() const { return hh.now() - t0; }
  // Running: powered and not suspended.
  bool awake() const { return hh.powered() && !hh.suspended(); }
  void violate(const std::string& invariant, const std::string& what, const std::string& expect_line = {}) {
    violations.push_back({rel(), invariant, what, expect_line});
  }

  vh::Handheld& hh;
  World& world;
  uint64_t seed;
  Nanos t0 = 0;
  bool driver_running = false;  // SPI_Init succeeded (of this boot's driver)
  uint64_t boots_seen = 1;      // the handheld's boots, the power-on included
  bool baseline_due = false;    // a fresh driver's handles are counted at its first pass
  Nanos awake_time = 0;         // awake device time since the load
  uint64_t passes = 0;
  uint64_t passes_ended_by_suspend = 0;  // a suspend froze the pass after its measurement
  uint64_t evaluated_passes = 0;         // passes whose reading the driver went on to evaluate
  uint64_t full_charges_declared = 0;    // FullChargeDetected published 1 after a pass with 0
  Nanos awake_at_last_measurement = 0;  // a full measurement read on the bus
  uint64_t measurements = 0;
  int32_t measured_voltage_register = 0;  // as the last measurement read it
  std::vector<int32_t> measured_voltages;  // mV of each measurement since the last pass
  // Evaluated passes in a row whose temperature reading is outside the
  // charging range (0.0-60.0 degC as the driver converts it), none inside it.
  int out_of_range_readings = 0;
  // The same for readings outside -10.0-70.0 degC, where the driver puts the
  // system to sleep.
  int suspend_range_readings = 0;
  uint64_t pack_results_checked = 0;  // status queries whose result could be compared with the pack's
  Nanos awake_at_last_pass = 0;
  // The pass that just ended measured, and its gauge poll succeeded (its
  // count of failures is back at 0): the driver went on to evaluate it.
  bool pass_evaluated = false;
  Nanos awake_at_last_evaluation = 0;
  uint64_t measurements_at_last_pass = 0;
  uint64_t checks = 0;          // invariant evaluations
  uint64_t faults = 0;          // faults injected
  uint64_t client_calls = 0;
  uint64_t refresh_suspends = 0;
  OneWireSpy spy;
  EepromOracle oracle;
  std::vector<Trigger> triggers;
  std::vector<AsyncClient> clients;
  std::vector<Violation> violations;
  // What the driver holds once loaded (a boot's fresh driver: at its first
  // pass, the old driver's objects included): a leak is anything more at the end.
  size_t registry_handles_at_load = 0, kernel_handles_at_load = 0, threads_at_load = 0;
  std::map<std::u16string, int> event_handles_at_load;
  uint32_t battint_handle = 0;   // the world's own handle on "BATTINT", once it needs one
  size_t world_handles = 0;      // kernel handles the world itself holds
};

}  // namespace battsim::fuzz
