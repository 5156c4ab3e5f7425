/*
 * Folds samples into per-day figures as they come, keeping only the previous sample and its series
 * values. Each new sample first closes the stretch since the previous one, adding to the band
 * shares and the weighted sums, then enters its own values into the day's range and becomes the
 * previous sample. Samples must therefore come in time order. ChartDays only forwards to the
 * accumulator.
 */
#include "sim/chart_days.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "sim/chart_series.h"

namespace battsim {

using namespace chart;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// Each day's range and time-weighted mean of every daily series (a value
// holds from its sample to the next, unless the power was lost in between),
// and each day's share of every colour of every band.
class DayAccumulator {
 public:
  explicit DayAccumulator(const std::vector<Observable>& columns)
      : c_(ChartColumns::of(columns)), series_(daily_series(c_)), bands_(bands_of(c_)) {
    figures_.series.resize(series_.size());
    figures_.bands.resize(bands_.size());
    values_.assign(series_.size(), kNaN);
  }

  void add(const Sample& s) {
    const bool unpowered = unpowered_at(s, c_), asleep = value_at(s, c_.susp) == 1;
    if (have_prev_) {
      const bool lost = power_lost_between(prev_, s, c_);
      // A loss noticed at this sample makes the whole stretch before it NoPower, even if the
      // previous sample had power.
      const SystemState st = state_at(prev_, c_, prev_unpowered_ || lost);
      for (size_t b = 0; b < bands_.size(); ++b) {
        // The colour is the one at the start of the stretch. A null colour adds nothing, so a
        // day's shares may sum to less than the day.
        if (const char* colour = bands_[b].colour(prev_, prev_unpowered_, st)) share(b, colour, prev_.t, s.t);
      }
      for (size_t k = 0; k < series_.size(); ++k) {
        // values_ still holds the previous sample's values, so this loop must run before the next
        // one overwrites them. Unknown stretches add no weight and so don't pull the mean down.
        if (!lost && !std::isnan(values_[k])) weigh(k, values_[k], prev_.t, s.t);
      }
    }
    for (size_t k = 0; k < series_.size(); ++k) {
      double v = series_value(series_[k], s, unpowered, asleep, have_prev_ && prev_asleep_);
      values_[k] = v;
      if (std::isnan(v)) continue;
      SeriesDay& d = day_of(figures_.series[k], s.t);
      // The range takes values on the day they were sampled. One that holds past midnight counts
      // in the next day's mean but not in its range.
      d.lo = std::min(d.lo, v), d.hi = std::max(d.hi, v);
    }
    prev_ = s;
    prev_unpowered_ = unpowered, prev_asleep_ = asleep, have_prev_ = true;
  }

  const DayFigures& figures() const { return figures_; }

 private:
  template <typename T> static T& day_of(std::vector<T>& days, Nanos t) {
    // Times before zero count as day 0. Skipped days get empty entries, and the reference is good
    // only until the next resize.
    size_t d = static_cast<size_t>(std::max<Nanos>(t, 0) / vh::hours(24));
    if (days.size() <= d) days.resize(d + 1);
    return days[d];
  }
  // Calls f(day, from, to) for each day's part of [a, b).
  template <typename F> static void by_day(Nanos a, Nanos b, F f) {
    const Nanos day = vh::hours(24);
    while (a < b) {
      // Cuts at the next midnight: 23:00 to 02:00 gives one hour to the first day and two to the
      // second.
      Nanos end = std::min(b, (std::max<Nanos>(a, 0) / day + 1) * day);
      f(a, end);
      a = end;
    }
  }
  void weigh(size_t k, double v, Nanos a, Nanos b) {
    by_day(a, b, [&](Nanos from, Nanos to) {
      SeriesDay& d = day_of(figures_.series[k], from);
      // 80 for 6 hours and 60 for 18 hours come out as a mean of 65 once sum is divided by weight.
      d.sum += v * static_cast<double>(to - from);
      d.weight += static_cast<double>(to - from);
    });
  }
  void share(size_t band, const char* colour, Nanos a, Nanos b) {
    by_day(a, b, [&](Nanos from, Nanos to) {
      BandDay& d = day_of(figures_.bands[band], from);
      // Compared as text, since equal literals need not share an address. The pointer itself is
      // stored, so the text must outlive the figures.
      auto it = std::find_if(d.begin(), d.end(), [colour](auto& e) { return std::string_view(e.first) == colour; });
      if (it == d.end()) d.push_back({colour, to - from});
      else it->second += to - from;
    });
  }

  // Must stay declared before series_ and bands_, which are built from it: members initialise in
  // declaration order.
  ChartColumns c_;
  std::vector<Series> series_;
  std::vector<Band> bands_;
  DayFigures figures_;
  std::vector<double> values_;  // each series' value at the last sample
  Sample prev_;
  bool prev_unpowered_ = false, prev_asleep_ = false, have_prev_ = false;
};

ChartDays::ChartDays(const std::vector<Observable>& columns) : acc_(std::make_unique<DayAccumulator>(columns)) {}
// Defined here because unique_ptr needs the complete DayAccumulator to delete it, and the header
// only declares it.
ChartDays::~ChartDays() = default;
void ChartDays::add(const Sample& s) { acc_->add(s); }
const DayFigures& ChartDays::figures() const { return acc_->figures(); }

}  // namespace battsim
