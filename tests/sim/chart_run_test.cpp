// The chart of real runs: what the world tells the chart (its temperature,
// its power, the card, who put the system to sleep), read by checks, and the
// brown-out and the forced sleep as the chart draws them.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "sim/chart_writer.h"
#include "sim/parser.h"
#include "sim/runner.h"
#include "tests/sim/drawn_chart.h"

namespace battsim {
namespace {

RunReport run_charted(const char* text, RunOptions o = {}) {
  auto parsed = parse_scenario(text, "t.scn");
  for (const auto& e : parsed.errors) ADD_FAILURE() << format_error("t.scn", e);
  o.columns = chart_columns();
  o.keep_samples = false;
  o.series_intervals = kChartIntervals;
  o.extreme_columns = chart_extreme_columns(o.columns);
  RunReport r = run_scenario(parsed.scenario, o);
  for (const auto& m : r.messages) ADD_FAILURE() << m;
  return r;
}

std::vector<testing::SvgElement> chart_of(const RunReport& r) {
  std::ostringstream out;
  write_chart(out, "t.scn", r);
  return testing::svg_elements(out.str());
}

size_t count(const std::vector<testing::SvgElement>& e, const char* tag, const char* cls) {
  size_t n = 0;
  for (const auto& el : e) n += el.tag == tag && el.has_class(cls) ? 1 : 0;
  return n;
}

// A cold night asleep: the user's suspend, then on waking the driver reads
// the cold cell and puts the system to sleep itself.
const char* kColdNight =
    "battery soc 70%\n"
    "temperature 20\n"
    "load 150\n"
    "at 10m card insert\n"
    "at 10m expect sd.card == 1\n"
    "at 10m expect sd.loaded == 1 within 10s\n"
    "at 1h suspend\n"
    "at 1h expect suspended == 1\n"
    "at 1h expect suspend.forced == 0\n"
    "at 1h10m temperature -12\n"
    "at 2h expect cell.temp == -12\n"
    "at 2h expect BatteryTemperature > 150\n"  // the page keeps the last pass's
    "at 3h wake\n"
    "at 3h expect suspend.forced == 1 within 1m\n"
    "at 3h10m expect suspended == 1\n"
    "at 3h20m card remove\n"
    "at 3h20m expect sd.card == 0\n"
    "at 3h30m temperature 20\n"
    "at 4h wake\n"
    "at 4h expect suspend.forced == 0\n"
    "at 4h expect powered == 1\n"
    "at 4h30m end\n";

TEST(ChartRunTest, TheWorldTellsWhoPutTheSystemToSleepAndHowColdItWas) {
  RunReport r = run_charted(kColdNight);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.failed, 0);
  auto e = chart_of(r);
  std::set<std::string> system;
  for (const auto& el : e) {
    if (el.tag == "rect" && el.has_class("span") && el.get("data-band") == "system") system.insert(el.get("fill"));
  }
  EXPECT_EQ(system.size(), 2u) << "the user's sleep and the forced one, each in its colour";
  EXPECT_EQ(count(e, "line", "brownout"), 0u);

  // The reading that made the driver put the system to sleep is drawn at
  // that moment, though every later sample of that sleep is asleep.
  testing::Drawn d(r);
  bool cold_reading = false;
  for (const auto* l : d.lines(3, "driver (BatteryTemperature)")) {
    for (auto [px, py] : l->points()) {
      cold_reading = cold_reading || (std::fabs(px - d.x(vh::hours(3))) < 1 && std::fabs(py - d.y_of(3, -12)) < 1);
    }
  }
  EXPECT_TRUE(cold_reading);
}

TEST(ChartRunTest, ABrownOutIsAGapWithItsMarksAndTheBootAfterIt) {
  RunReport r = run_charted(
      "battery soc 10%\n"
      "load 300\n"
      "at 1m battery absent\n"
      "at 1h30m expect brownouts == 1\n"
      "at 1h30m expect powered == 0\n"
      "at 1h50m battery present\n"
      "at 1h59m expect ac == 0\n"
      "at 2h ac on\n"
      "at 2h expect ac == 1\n"
      "at 2h1s expect powered == 1\n"
      "at 2h1s expect boots == 2\n"
      "at 2h30m end\n");
  EXPECT_EQ(r.exit_code, 0);
  auto e = chart_of(r);
  EXPECT_GE(count(e, "line", "brownout"), 1u);
  EXPECT_GE(count(e, "line", "boot"), 1u);
}

}  // namespace
}  // namespace battsim
