// What the chart reads off its samples besides their values: where the
// handheld had no power (a brown-out until the next boot, a stretch without a
// monitor pass), the moments of brown-outs and boots, and what kind of sleep
// each suspended stretch was.
#pragma once

#include <vector>

#include "sim/runner.h"

namespace battsim {

// Where the chart's quantities are among a report's columns (-1: not sampled).
struct ChartColumns {
  int pct, soc, mv, cell_mv, cur, dis, temp, cell_temp, ac, adapter, chg, cell_ma, led, susp, forced, critical, over_temp,
      powered, brownouts, boots, card, sd, cycles, full, cell_cycles, cell_cap;
  static ChartColumns of(const std::vector<Observable>& columns);
};

// NaN where the column is not sampled.
double value_at(const Sample& s, int column);

// What the system was doing from a sample to the next.
enum class SystemState { Awake, Suspended, ForcedCritical, ForcedTemperature, Forced, NoPower };

struct RunMoments {
  // Per sample: the power was lost (or the handheld booted) since the
  // sample before, so nothing is known of the stretch between the two.
  std::vector<bool> lost_before;
  // Per sample: the handheld had no power at it.
  std::vector<bool> unpowered;
  // Per sample, of the stretch from it to the next.
  std::vector<SystemState> state;
  // The last sample before each loss of power; the first after each boot.
  std::vector<Nanos> brownouts, boots;
};

RunMoments run_moments(const std::vector<Sample>& samples, const ChartColumns& c);

// The state of the stretch from `s` to the next sample; `no_power` when the
// handheld had none at `s` or lost it before the next.
SystemState state_at(const Sample& s, const ChartColumns& c, bool no_power);
// The power was lost, or the handheld booted, between the two samples.
bool power_lost_between(const Sample& before, const Sample& after, const ChartColumns& c);
// The handheld had no power at the sample.
bool unpowered_at(const Sample& s, const ChartColumns& c);

}  // namespace battsim
