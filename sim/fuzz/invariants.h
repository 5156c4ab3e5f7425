// The invariants of a hostile day: each is looked at on every scheduling
// point, after every monitor pass and at the end of the run. A new one is a
// class here and a line in make_invariants().
#pragma once

#include <memory>
#include <vector>

#include "sim/fuzz/context.h"

namespace battsim::fuzz {

class Invariant {
 public:
  virtual ~Invariant() = default;
  virtual const char* name() const = 0;
  // Evaluations that had something to judge (readings present, the charger
  // on, a cycle running, ...): an invariant that never had any held vacuously.
  uint64_t judged = 0;
  virtual void at_point(Context&) {}   // every scheduling point and world event
  virtual void after_pass(Context&) {}  // the monitor thread waits again
  virtual void at_end(Context&) {}     // the run is over, every client done
  // The handheld lost its power: the page and the driver's state are gone,
  // and nothing runs (no other hook is called) until the next boot.
  virtual void at_power_loss(Context&) {}
  // The handheld booted and loads a fresh driver: a view of the old one ends.
  virtual void at_boot(Context&) {}
};

// The invariants this build's handheld can be held to.
std::vector<std::unique_ptr<Invariant>> make_invariants();

// The names of every invariant, for --help and reports.
std::vector<std::string> invariant_names();

}  // namespace battsim::fuzz
