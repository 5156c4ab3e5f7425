// A one-line progress display on a terminal: device time done of the total,
// the speed and an estimate of the time left. It shows only on a terminal
// and only once a run has taken a second of wall time; it is erased at the end.
#pragma once

#include <chrono>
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
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  FILE* out_;
  bool on_;
  bool shown_ = false;
  double after_seconds_;
  Clock::time_point start_, last_;
};

}  // namespace battsim
