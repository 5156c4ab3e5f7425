/*
 * Works out power losses, boots and kinds of sleep from sampled flags and counters. Column names
 * are resolved to indexes once, and value_at turns a missing column into NaN, which the tests here
 * read as "not set" or "not risen", so a report without some columns still gets an answer.
 * run_moments applies to a whole run the same functions that DayAccumulator calls sample by
 * sample.
 */
#include "sim/chart_moments.h"

#include <cmath>
#include <limits>

namespace battsim {

namespace {

int column_in(const std::vector<Observable>& cols, const char* name) {
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

bool on(const Sample& s, int c) {
  double v = value_at(s, c);
  // NaN != 0 is true, so without the first test an unsampled flag would count as set.
  return !std::isnan(v) && v != 0;
}

// A counter that went up from one sample to the next.
bool rose(const Sample& before, const Sample& after, int c) {
  double a = value_at(before, c), b = value_at(after, c);
  return !std::isnan(a) && !std::isnan(b) && b > a;
}

}  // namespace

double value_at(const Sample& s, int column) {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (column < 0 || static_cast<size_t>(column) >= s.values.size()) return std::numeric_limits<double>::quiet_NaN();
  return s.values[static_cast<size_t>(column)];
}

ChartColumns ChartColumns::of(const std::vector<Observable>& cols) {
  auto c = [&cols](const char* name) { return column_in(cols, name); };
  // Filled by position: the names must follow the order of the struct's members. All are int, so
  // the compiler would not notice a swap.
  return ChartColumns{c("BatteryPercent"),      c("soc"),           c("BatteryVoltage"),   c("cell.mv"),
                      c("BatteryCurrent"),      c("BatteryDischarging"), c("BatteryTemperature"), c("cell.temp"),
                      c("AcOnline"),            c("ac"),            c("ChargerEnabled"), c("cell.ma"),          c("led1"),
                      c("suspended"),           c("suspend.forced"), c("CriticalShutdown"), c("OverTemperature"),
                      c("powered"),             c("brownouts"),     c("boots"),            c("sd.card"),
                      c("sd.loaded"),           c("BatteryCycleCount"), c("BatteryFullCapacity"), c("cell.cycles"),
                      c("cell.capacity")};
}

// The order of the tests decides: lack of power hides the sleep flags, and a critical shutdown
// wins over a temperature one when both are set.
SystemState state_at(const Sample& s, const ChartColumns& c, bool no_power) {
  if (no_power) return SystemState::NoPower;
  if (!on(s, c.susp)) return SystemState::Awake;
  if (!on(s, c.forced)) return SystemState::Suspended;
  if (on(s, c.critical)) return SystemState::ForcedCritical;
  if (on(s, c.over_temp)) return SystemState::ForcedTemperature;
  return SystemState::Forced;
}

bool power_lost_between(const Sample& before, const Sample& after, const ChartColumns& c) {
  return rose(before, after, c.brownouts) || rose(before, after, c.boots);
}

bool unpowered_at(const Sample& s, const ChartColumns& c) {
  double p = value_at(s, c.powered);
  // Only a sampled 0 means no power; a report without the column counts as powered.
  return !std::isnan(p) && p == 0;
}

RunMoments run_moments(const std::vector<Sample>& s, const ChartColumns& c) {
  RunMoments m;
  const size_t n = s.size();
  m.lost_before.assign(n, false);
  m.unpowered.assign(n, false);
  m.state.assign(n, SystemState::Awake);
  for (size_t i = 0; i < n; ++i) {
    m.unpowered[i] = unpowered_at(s[i], c);
    if (i == 0) continue;
    m.lost_before[i] = power_lost_between(s[i - 1], s[i], c);
    // With samples at 10 and 20 minutes, a brown-out counted between them is dated 10 and a boot
    // 20, the two edges of the unknown stretch.
    if (rose(s[i - 1], s[i], c.brownouts)) m.brownouts.push_back(s[i - 1].t);
    if (rose(s[i - 1], s[i], c.boots)) m.boots.push_back(s[i].t);
  }
  // A second pass, because it looks one sample ahead: a loss between samples 4 and 5 sets
  // lost_before[5] and makes state[4] NoPower. The last sample has no successor and is judged by
  // itself.
  for (size_t i = 0; i < n; ++i) m.state[i] = state_at(s[i], c, m.unpowered[i] || (i + 1 < n && m.lost_before[i + 1]));
  return m;
}

}  // namespace battsim
