// The World adapter: every world statement, client call and observable of the
// scenario language mapped onto the virtual handheld. What the handheld of this
// build cannot do yet is found before a run starts (missing()), so a scenario
// that needs it is refused as a whole rather than run halfway.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/handheld.h"
#include "sim/observables.h"
#include "sim/scenario.h"

namespace battsim {

// The results of the last client call of each kind.
struct ClientResults {
  int32_t ioctl_result = 0;
  uint32_t ioctl_error = 0;
  int32_t ioctl_returned = -1;
  uint8_t ioctl_out[4] = {0, 0, 0, 0};
  int32_t read_result = 0;
  uint8_t read_byte = 0;
  int32_t write_result = 0;
};

class World {
 public:
  // The handheld's configuration for a run with this seed.
  static vh::WorldConfig make_config(uint64_t seed);

  // Why this build cannot do the statement or read the observable; nullopt
  // when it can.
  static std::optional<std::string> missing(const Statement& s);
  static std::optional<std::string> missing(const Observable& o);

  explicit World(vh::Handheld& hh) : hh_(hh) {}

  // Applies a world statement or runs a client call to completion (throws
  // std::runtime_error when a call does not return within its limit).
  void apply(const Statement& s);
  // Marks the start of the run (counters that count "since the run began").
  void start_run();

  double read(const Observable& o);
  // A value as messages and the trace show it: LED words, integers without
  // a fraction, decimals with three places.
  static std::string show(const Observable& o, double v);

  bool can_observe_suspend() const { return !missing(Observable::of(ObsKind::Suspended)).has_value(); }
  bool suspended();
  const ClientResults& last_results() const { return results_; }

 private:
  void client_call(const Statement& s);

  vh::Handheld& hh_;
  ClientResults results_;
  uint64_t eeprom_copies_at_start_ = 0;
};

}  // namespace battsim
