// Without power nothing runs and the page is gone, but the cell is still
// there: a row a minute keeps its true state in the trace and the chart, with
// the page's columns left empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "sim/output_size.h"
#include "sim/parser.h"
#include "sim/runner.h"
#include "sim/trace_writer.h"

namespace battsim {
namespace {

int column(const RunReport& r, const char* name) {
  for (size_t i = 0; i < r.columns.size(); ++i) {
    if (r.columns[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

class UnpoweredRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 30 % cell at 0 degC under 300 mA, its monitor's contacts open: the
    // driver has no reason to protect it, and the handheld browns out after
    // about 46 minutes; nothing plugs it in again.
    auto parsed = parse_scenario(
        "battery soc 30%\ntemperature 0\nload 300\nat 1m battery absent\nat 1h30m expect brownouts == 1\nat 2h end\n",
        "b.scn");
    ASSERT_TRUE(parsed.ok());
    RunOptions o;
    o.on_sample = [this](const Sample& s) { trace_.row(s); };
    report_ = run_scenario(parsed.scenario, o);
    ASSERT_EQ(report_.failed, 0) << report_.messages[0];
  }
  std::ostringstream csv_;
  TraceWriter trace_{csv_, trace_columns()};
  RunReport report_;
};

TEST_F(UnpoweredRowsTest, TheCellIsSampledAMinuteApartWithThePageEmpty) {
  const int pct = column(report_, "BatteryPercent"), soc = column(report_, "soc"), mv = column(report_, "cell.mv");
  ASSERT_GE(pct, 0);
  ASSERT_GE(soc, 0);
  ASSERT_GE(mv, 0);
  std::vector<const Sample*> dark;
  for (const Sample& s : report_.samples) {
    if (std::isnan(s.values[static_cast<size_t>(pct)])) dark.push_back(&s);
  }
  // From the brown-out (before 50 minutes) to the end, a row a minute.
  ASSERT_GE(dark.size(), 70u);
  EXPECT_LT(dark.front()->t, vh::minutes(50));
  for (size_t i = 1; i < dark.size(); ++i) {
    EXPECT_LE(dark[i]->t - dark[i - 1]->t, vh::minutes(1)) << vh::to_seconds(dark[i]->t);
  }
  for (const Sample* s : dark) {
    EXPECT_FALSE(std::isnan(s->values[static_cast<size_t>(soc)]));
    EXPECT_GT(s->values[static_cast<size_t>(mv)], 2500);
  }
}

TEST_F(UnpoweredRowsTest, TheTraceLeavesThePageColumnsEmptyNotZero) {
  std::istringstream in(csv_.str());
  std::string header, line, last_dark;
  std::getline(in, header);
  const size_t fields = static_cast<size_t>(std::count(header.begin(), header.end(), ',')) + 1;
  while (std::getline(in, line)) {
    EXPECT_EQ(static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1, fields) << line;
    if (line.find(",,") != std::string::npos) last_dark = line;
  }
  ASSERT_FALSE(last_dark.empty());
  // t, then BatteryPercent … CriticalShutdown, all of the page: empty.
  EXPECT_EQ(last_dark.substr(last_dark.find(','), 13), ",,,,,,,,,,,,,") << last_dark;
}

TEST_F(UnpoweredRowsTest, TheSizeEstimateStillBoundsTheTrace) {
  SizeEstimate e = estimate_trace(vh::hours(2), std::nullopt, trace_columns());
  EXPECT_GT(e.bytes, static_cast<double>(csv_.str().size())) << e.how;
}

}  // namespace
}  // namespace battsim
