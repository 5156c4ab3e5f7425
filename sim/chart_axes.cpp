/*
 * Turns a data range into an axis with ticks at multiples of one step, and a run's length into
 * time ticks. Both axis builders settle the range first, then take a step from nice_step, and only
 * then call fill_ticks, which reads lo, hi and step. value_axis rounds its ends outward to whole
 * steps, while fixed_axis keeps the ends it was given.
 */
#include "sim/chart_axes.h"

#include <algorithm>
#include <cmath>

#include "sim/duration.h"
#include "sim/numbers.h"

namespace battsim {

namespace {

// A tick step of 1, 2 or 5 times a power of ten, giving about `count` ticks.
double nice_step(double span, int count) {
  // Also taken for a NaN span. The result must be positive, since callers divide by it.
  if (!(span > 0)) return 1;
  double raw = span / count;
  double p = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    // A span of 580 over 5 gives raw 116 and p 100, so the step is 200. The slack keeps a raw
    // value that rounding left a hair above 200 from jumping to 500.
    if (raw <= m * p * (1 + 1e-9)) return m * p;
  }
  return 10 * p;
}

void fill_ticks(ValueAxis& a) {
  a.ticks.clear();
  a.labels.clear();
  // Counted in whole steps, so that no sum of steps drifts onto a label twice.
  if (!(std::fabs(a.lo / a.step) < 1e15 && std::fabs(a.hi / a.step) < 1e15)) {
    // So many steps from zero, neighbouring multiples run out of double precision, so only the two
    // ends are labelled. NaN and infinite ends land here too, before llround could see them.
    a.ticks = {a.lo, a.hi};
    a.labels = {tick_label(a.lo, a.step), tick_label(a.hi, a.step)};
    return;
  }
  long long first = std::llround(a.lo / a.step), last = std::llround(a.hi / a.step);
  for (long long k = first; k <= last; ++k) {
    double v = static_cast<double>(k) * a.step;
    std::string label = tick_label(v, a.step);
    // Labels stop at six decimals, so a smaller step can repeat a text. Tick and label are skipped
    // together to keep the two vectors parallel.
    if (!a.labels.empty() && a.labels.back() == label) continue;
    a.ticks.push_back(v);
    a.labels.push_back(std::move(label));
  }
}

}  // namespace

std::string tick_label(double v, double step) {
  int places = 0;
  // A step of 0.5 needs 1 place and 0.02 needs 2. The 1e-9 stops a logarithm just above a whole
  // number from adding a place.
  if (step > 0 && step < 1) places = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  places = std::min(places, 6);
  if (std::fabs(v) < step * 1e-6) v = 0;  // no "-0"
  char buf[64];
  return std::string(buf, write_fixed(buf, v, places, sizeof buf - 1));
}

ValueAxis value_axis(double lo, double hi, double min_span, double floor_at) {
  ValueAxis a;
  // Written as a negation so that a NaN end also falls back to 0 to 1.
  if (!(lo <= hi)) lo = 0, hi = 1;
  const double data_lo = lo;
  if (hi - lo < min_span) {
    double mid = (lo + hi) / 2;
    lo = mid - min_span / 2, hi = mid + min_span / 2;
  }
  double pad = (hi - lo) * 0.08;
  // Only a flat range that was not widened gets here: 100 to 100 becomes 95 to 105.
  if (pad == 0) pad = std::max(1.0, std::fabs(hi) * 0.05);
  lo -= pad, hi += pad;
  // An axis that counts from a floor starts there, not at a padding below it.
  if (!std::isnan(floor_at)) lo = std::min(data_lo, floor_at);
  a.step = nice_step(hi - lo, 5);
  a.lo = std::floor(lo / a.step) * a.step;
  a.hi = std::ceil(hi / a.step) * a.step;
  fill_ticks(a);
  return a;
}

ValueAxis fixed_axis(double lo, double hi) {
  ValueAxis a;
  a.lo = lo, a.hi = hi;
  a.step = nice_step(hi - lo, 5);
  fill_ticks(a);
  return a;
}

std::vector<TimeTick> time_ticks(Nanos end) {
  static const Nanos kSteps[] = {vh::seconds(1),  vh::seconds(5),  vh::seconds(10), vh::seconds(30),
                                 vh::minutes(1),  vh::minutes(5),  vh::minutes(10), vh::minutes(15),
                                 vh::minutes(30), vh::hours(1),    vh::hours(2),    vh::hours(3),
                                 vh::hours(4),    vh::hours(6),    vh::hours(12),   vh::hours(24)};
  const Nanos day = vh::hours(24);
  Nanos step = 0;
  if (end <= 10 * day) {
    for (Nanos s : kSteps) {
      // Integer division: 25 hours gives 12 at a 2-hour step and 8 at 3 hours, so 3 hours is
      // taken.
      if (end / s <= 10) {
        step = s;
        break;
      }
    }
  }
  if (step == 0) {
    // Whole days: 1, 2, 5 times a power of ten.
    Nanos days = 1;
    // 30 days gives 30, then 15, then 6, so the step is 5 days.
    for (Nanos p = 1;; p *= 10) {
      if (end / (p * day) <= 10) { days = p; break; }
      if (end / (2 * p * day) <= 10) { days = 2 * p; break; }
      if (end / (5 * p * day) <= 10) { days = 5 * p; break; }
    }
    step = days * day;
  }
  std::vector<TimeTick> out;
  for (Nanos t = 0; t <= end; t += step) out.push_back({t, format_duration(t)});
  return out;
}

}  // namespace battsim
