// A one-line progress display on a terminal: device time done of the total,
// the speed and an estimate of the time left. It shows only on a terminal
// and only once a run has taken a second of wall time; it is erased at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/kernel/clock.h"

namespace battsim {

class Progress {
 public:
  // Shows on `out` when `enabled` and `out` is a terminal, once `after_seconds`
  // of wall time have passed.
  Progress(FILE* out, bool enabled, double after_seconds = 1.0);
  ~Progress();
  void update(vh::Nanos done, vh::Nanos total);
  // For work counted in items ("points", "schedules"): done of the total,
  // the rate and the time left.
  void update_items(uint64_t done, uint64_t total, const char* what);
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  // The wall time so far, when a line is due now (nullopt: not yet).
  bool due(double& wall);
  FILE* out_;
  bool on_;
  bool shown_ = false;
  double after_seconds_;
  Clock::time_point start_, last_;
};

}  // namespace battsim
