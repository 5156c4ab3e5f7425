// The SVG chart of a run: the driver's and the cell's percentage, voltage,
// current and temperature over time on labelled axes, with external power,
// suspend and the charge LED as bands, failed expectations marked at their
// moment, and for runs of three days or more the cycle count and the full
// capacity.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sim/runner.h"

namespace battsim {

// The columns the chart draws from; it finds them in the report by name, so
// a run samples these along with the trace's.
std::vector<Observable> chart_columns();
// Of `columns`, those whose spikes the chart must keep (see RunOptions).
std::vector<int> chart_extreme_columns(const std::vector<Observable>& columns);
// About this many intervals keep a month's chart as sharp as its 876 pixels.
constexpr size_t kChartIntervals = 2048;
// From this length of run on the chart shows the cycle count and the full capacity.
constexpr vh::Nanos kLongRun = vh::hours(72);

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

// The days of a run, from every sample as it is made: over weeks the bounded
// series keeps a handful of samples an interval, too few for a day's mean or
// a day's share of a state, so a run that charts them takes every sample
// here too (a few hundred bytes a day).
class DayAccumulator;
class ChartDays {
 public:
  explicit ChartDays(const std::vector<Observable>& columns);
  ~ChartDays();
  void add(const Sample& s);
  const DayFigures& figures() const;

 private:
  std::unique_ptr<DayAccumulator> acc_;
};

// `days`, when given, has seen every sample of the run; without it the days
// are taken from the report's samples.
void write_chart(std::ostream& out, const std::string& title, const RunReport& report,
                 const ChartDays* days = nullptr);

}  // namespace battsim
