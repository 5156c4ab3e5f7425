// The chart's axes: a label says one value once, the axis holds its data and
// a span of at least what it was asked for, and time ticks are round.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "sim/chart_axes.h"

namespace battsim {
namespace {

// Calls value_axis and time_ticks directly and checks properties of the results instead of exact
// tick positions, so the choice of steps may change as long as the axis stays readable. The table
// of ranges mixes narrow, zero-width, zero-crossing, tiny and very large ones, some with a minimum
// span.
struct RangeCase {
  double lo, hi, min_span;
};
const RangeCase kRanges[] = {
    {24.9, 25.1, 0},  {24.9, 25.1, 4}, {25, 25, 0},       {-0.05, 0.05, 0}, {1234.5, 1234.6, 0},
    {-300, 700, 0},   {0, 0.001, 0},   {3000, 4200, 0},   {-12, 20, 4},     {0.3, 0.3, 0.2},
    {1e6, 1e6 + 3, 0}, {-1e-4, 1e-4, 0}};

TEST(ChartAxesTest, LabelsNeverRepeatAndTheAxisHoldsItsData) {
  for (const auto& c : kRanges) {
    // The last argument is the floor, which the next test sets to 0; NaN asks for none.
    ValueAxis a = value_axis(c.lo, c.hi, c.min_span, std::nan(""));
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    ASSERT_GE(a.ticks.size(), 2u);
    std::set<std::string> distinct(a.labels.begin(), a.labels.end());
    EXPECT_EQ(distinct.size(), a.labels.size());
    EXPECT_LE(a.lo, c.lo);
    EXPECT_GE(a.hi, c.hi);
    EXPECT_GE(a.hi - a.lo, c.min_span);
    for (size_t k = 1; k < a.ticks.size(); ++k) EXPECT_LT(a.ticks[k - 1], a.ticks[k]);
    // A small negative value rounded for display could print as "-0".
    for (const auto& l : a.labels) EXPECT_NE(l, "-0");
  }
}

TEST(ChartAxesTest, AFloorIsWhereTheAxisStarts) {
  ValueAxis a = value_axis(180, 320, 0, 0);
  EXPECT_EQ(a.lo, 0);
  EXPECT_EQ(a.labels.front(), "0");
  EXPECT_GE(a.hi, 320);
}

TEST(ChartAxesTest, TimeTicksAreRoundAndFew) {
  const Nanos day = vh::hours(24);
  for (Nanos end : {vh::seconds(30), vh::hours(2), day + vh::minutes(10), 3 * day, 11 * day, 30 * day, 500 * day,
                    3650 * day}) {
    auto ticks = time_ticks(end);
    SCOPED_TRACE(std::to_string(end));
    ASSERT_GE(ticks.size(), 2u);
    // Eleven ticks are the one at 0 and ten steps after it.
    EXPECT_LE(ticks.size(), 11u);
    EXPECT_EQ(ticks.front().t, 0);
    EXPECT_LE(ticks.back().t, end);
    Nanos step = ticks[1].t - ticks[0].t;
    if (end > 10 * day) {
      ASSERT_EQ(step % day, 0);
      // Powers of ten are divided out of the step, so 50 days passes as 5, while 30 days would
      // leave 3 and fail.
      Nanos days = step / day;
      while (days % 10 == 0) days /= 10;
      EXPECT_TRUE(days == 1 || days == 2 || days == 5) << step / day;
    }
  }
}

}  // namespace
}  // namespace battsim
