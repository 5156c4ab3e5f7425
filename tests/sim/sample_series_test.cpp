// The chart's bounded series: a run of weeks still keeps each day's lowest
// and highest value, since no interval spans a midnight until one is a day.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "sim/sample_series.h"

namespace battsim {
namespace {

TEST(SampleSeriesTest, EachDayKeepsItsOwnExtremes) {
  const Nanos day = vh::hours(24);
  // Few intervals, so that they are hours wide. Each day's extremes lie just
  // after or just before a midnight, beside the next day's or the last's,
  // higher (or lower) still: an interval across the midnight would keep only
  // the other day's.
  SampleSeries series(64, {0});
  std::map<Nanos, std::pair<double, double>> truth;  // day -> lowest, highest
  for (Nanos t = 0; t < 40 * day; t += vh::minutes(5)) {
    Nanos d = t / day, in_day = t % day;
    double v = 50 + 10 * std::sin(static_cast<double>(t) / 7e12);
    const bool even = d % 2 == 0;
    const Nanos early = vh::minutes(5), late = day - vh::minutes(5);
    if (in_day == (even ? late : early)) v = 100 + static_cast<double>(d);  // the day's highest
    if (in_day == (even ? early : late)) v = -static_cast<double>(d);      // its lowest
    auto [it, fresh] = truth.try_emplace(d, v, v);
    it->second.first = std::min(it->second.first, v);
    it->second.second = std::max(it->second.second, v);
    series.add({t, {v}});
  }
  std::map<Nanos, std::pair<double, double>> kept;
  for (const auto& s : series.samples()) {
    auto [it, fresh] = kept.try_emplace(s.t / day, s.values[0], s.values[0]);
    it->second.first = std::min(it->second.first, s.values[0]);
    it->second.second = std::max(it->second.second, s.values[0]);
  }
  EXPECT_EQ(kept, truth);
  // Each interval keeps at most its first, last, lowest and highest sample;
  // there are fewer than twice as many as wanted, and a day's midnight splits one more.
  EXPECT_LE(series.kept(), 4u * (2 * 64 + 40));
}

}  // namespace
}  // namespace battsim
