// The days of a long run for the chart: each day's range and time-weighted
// mean of every series drawn day by day, and each day's share of every band
// row's colours, taken from every sample as it is made. Over weeks the
// bounded series keeps a handful of samples an interval, too few for a day's
// mean or a day's share of a state; the days cost a few hundred bytes each.
#pragma once

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "sim/runner.h"

namespace battsim {

// A day of a drawn series: its range and its time-weighted mean (sum / weight).
struct SeriesDay {
  double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
  double sum = 0, weight = 0;
};
// A day of a band row: how long each colour lasted in it.
using BandDay = std::vector<std::pair<const char*, Nanos>>;
struct DayFigures {
  std::vector<std::vector<SeriesDay>> series;  // [daily series][day]
  std::vector<std::vector<BandDay>> bands;     // [band row][day]
};

class DayAccumulator;
class ChartDays {
 public:
  // Samples of these columns.
  explicit ChartDays(const std::vector<Observable>& columns);
  ~ChartDays();
  void add(const Sample& s);
  const DayFigures& figures() const;

 private:
  std::unique_ptr<DayAccumulator> acc_;
};

}  // namespace battsim
