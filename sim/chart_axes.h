// The chart's axes: value ranges with their ticks, and time ticks, so that a
// tick label says one value once and a day's tick falls on a whole day.
#pragma once

#include <string>
#include <vector>

#include "sim/scenario.h"

namespace battsim {

struct ValueAxis {
  double lo = 0, hi = 1, step = 1;
  std::vector<double> ticks;
  std::vector<std::string> labels;  // as many decimals as the step needs, each label once
};

// The axis over [lo, hi] of the data, widened to at least `min_span` about
// its middle, padded a little and rounded out to whole steps; `floor_at`
// (when not NaN) is a lowest value the axis starts at whatever the data.
ValueAxis value_axis(double lo, double hi, double min_span, double floor_at);
// The axis of a fixed range (a percentage: 0 to 100).
ValueAxis fixed_axis(double lo, double hi);

// A tick's text: `v` with the decimals a step of `step` needs.
std::string tick_label(double v, double step);

struct TimeTick {
  Nanos t;
  std::string label;
};
// Ticks over [0, end]: at most about ten, on round seconds, minutes and hours,
// and from two days on, whole days of 1, 2, 5, 10, 20, 50... days.
std::vector<TimeTick> time_ticks(Nanos end);

}  // namespace battsim
