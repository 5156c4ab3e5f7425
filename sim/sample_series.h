// A chart's series of samples in bounded memory: the run is cut into
// intervals, and each interval keeps its first and last sample and, for each
// column that is drawn, the samples with its lowest and highest value. When
// there are twice as many intervals as wanted, neighbours merge, so a run of
// a year keeps as few as a run of an hour. Until an interval is a day wide,
// none spans midnight of device time, so each day's extremes are its own.
#pragma once

#include <cstddef>
#include <vector>

#include "sim/runner.h"

namespace battsim {

class SampleSeries {
 public:
  SampleSeries(size_t intervals, std::vector<int> extreme_columns);

  void add(const Sample& s);
  // Every kept sample, in time order.
  std::vector<Sample> samples() const;
  size_t kept() const;

 private:
  struct Interval {
    Nanos index;                // key_of(start)
    std::vector<Sample> kept;   // in time order
  };
  // The interval of width_ that holds `t`, counted so that the intervals of a
  // day end at its midnight (the day's last one may be shorter).
  Nanos key_of(Nanos t) const;
  // Keeps of `pool` (in time order) the first, the last and the extremes,
  // in place: a sample is added at every pass.
  void reduce(std::vector<Sample>& pool);
  void merge_neighbours();

  size_t wanted_;
  std::vector<int> columns_;
  Nanos width_;
  std::vector<Interval> intervals_;
  std::vector<char> keep_;  // reduce()'s marks, kept for the next
};

}  // namespace battsim
