// A trace row's values: read through the row's plan as read() reads them one
// by one, and written as printf wrote them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/handheld.h"
#include "sim/numbers.h"
#include "sim/runner.h"
#include "sim/world.h"

namespace battsim {
namespace {

std::string Printf(const char* format, double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// What the trace showed before it wrote numbers itself: integers as %lld,
// the rest as %.3f, cut at 39 characters.
std::string Reference(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return buf;
  }
  return Printf("%.3f", v);
}

TEST(TraceTextTest, NumbersAreWrittenAsPrintfWroteThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {
      0.0, -0.0, 1.0, -1.0, 4185.0, 999999999999999.0, 1e15, -1e15, 123456789012345678.0,  // integers and the edge
      0.0625, 0.1875, -0.0625, 2.0625, 1.0005, 0.0005, 2.5e-4, 1e-4, -1e-4, -4e-4,         // ties and what rounds to 0
      0.25, 0.75, -0.25, 0.05, -0.04,                                                       // the chart's ties
      3780.123456789, 79.99999999, 80.0000001, -12.3455, 0.1 + 0.2, 1.0 / 3.0,             // ordinary decimals
      1e20 + 0.5, 1.5e34, 1e36, 1e40, -1e40, 1.7976931348623157e308,                       // long texts, cut at 39
      inf, -inf, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
  Observable plain = *find_observable("cell.mv");
  for (double v : cases) {
    EXPECT_EQ(World::show(plain, v), Reference(v)) << v;
    char buf[World::kShownMax];
    EXPECT_EQ(std::string(buf, World::write_decimal(buf, v)), Printf("%.3f", v)) << v;
    // The chart's one place, in its buffer of 32.
    char chart[31], reference[32];
    std::snprintf(reference, sizeof reference, "%.1f", v);
    EXPECT_EQ(std::string(chart, write_fixed(chart, v, 1, sizeof chart)), reference) << v;
  }
  // Words stay words.
  EXPECT_EQ(World::show(*find_observable("led1"), static_cast<double>(LedState::Fast)), "fast");
  EXPECT_EQ(World::show(*find_observable("charger.phase"), static_cast<double>(ChargerPhase::Cv)), "cv");
}

TEST(TraceTextTest, ARowThroughItsPlanReadsWhatEachColumnReads) {
  vh::Handheld hh(World::make_config(1));
  World world(hh);
  ASSERT_TRUE(hh.load_driver());
  hh.run_for(vh::seconds(30));
  std::vector<Observable> columns = trace_columns();
  columns.push_back(*find_observable("event.PwrActiveEvent"));
  columns.push_back(*find_observable("led2"));
  std::vector<World::Column> plan = world.plan(columns);
  std::vector<double> row(columns.size());
  world.read_row(plan, row.data());
  for (size_t i = 0; i < columns.size(); ++i) {
    double want = World::missing(columns[i]) ? std::numeric_limits<double>::quiet_NaN() : world.read(columns[i]);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(row[i])) << columns[i].name;
    } else {
      EXPECT_EQ(row[i], want) << columns[i].name;
    }
  }
}

}  // namespace
}  // namespace battsim
