#include "sim/sample_series.h"

#include <cmath>
#include <utility>

namespace battsim {

SampleSeries::SampleSeries(size_t intervals, std::vector<int> extreme_columns)
    : wanted_(intervals < 2 ? 2 : intervals), columns_(std::move(extreme_columns)), width_(vh::seconds(1)) {}

void SampleSeries::reduce(std::vector<Sample>& pool) {
  if (pool.size() <= 2) return;
  std::vector<char>& keep = keep_;
  keep.assign(pool.size(), false);
  keep.front() = keep.back() = true;
  for (int c : columns_) {
    size_t lo = pool.size(), hi = pool.size();
    for (size_t i = 0; i < pool.size(); ++i) {
      double v = pool[i].values[static_cast<size_t>(c)];
      if (std::isnan(v)) continue;
      if (lo == pool.size() || v < pool[lo].values[static_cast<size_t>(c)]) lo = i;
      if (hi == pool.size() || v > pool[hi].values[static_cast<size_t>(c)]) hi = i;
    }
    if (lo < pool.size()) keep[lo] = true;
    if (hi < pool.size()) keep[hi] = true;
  }
  size_t kept = 0;
  for (size_t i = 0; i < pool.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) pool[kept] = std::move(pool[i]);
    ++kept;
  }
  pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(kept), pool.end());
}

Nanos SampleSeries::key_of(Nanos t) const {
  const Nanos day = vh::hours(24);
  if (width_ >= day) return t / width_;
  const Nanos per_day = (day + width_ - 1) / width_;
  return t / day * per_day + t % day / width_;
}

void SampleSeries::add(const Sample& s) {
  Nanos index = key_of(s.t);
  if (!intervals_.empty() && intervals_.back().index == index) {
    auto& kept = intervals_.back().kept;
    kept.push_back(s);
    reduce(kept);
    return;
  }
  intervals_.push_back({index, {s}});
  while (intervals_.size() >= 2 * wanted_) merge_neighbours();
}

void SampleSeries::merge_neighbours() {
  width_ *= 2;
  std::vector<Interval> merged;
  for (auto& iv : intervals_) {
    Nanos index = key_of(iv.kept.front().t);
    if (!merged.empty() && merged.back().index == index) {
      auto& kept = merged.back().kept;
      for (auto& s : iv.kept) kept.push_back(std::move(s));
      reduce(kept);
    } else {
      merged.push_back({index, std::move(iv.kept)});
    }
  }
  intervals_ = std::move(merged);
}

std::vector<Sample> SampleSeries::samples() const {
  std::vector<Sample> out;
  for (const auto& iv : intervals_) out.insert(out.end(), iv.kept.begin(), iv.kept.end());
  return out;
}

size_t SampleSeries::kept() const {
  size_t n = 0;
  for (const auto& iv : intervals_) n += iv.kept.size();
  return n;
}

}  // namespace battsim
