// A discharge at constant load over three simulated hours, measured by the
// gauge as the monitor thread will measure it: one gauge poll every 5 s of
// device time, called by the test (the charge logic does not call it yet).
// What the gauge publishes must follow the cell's true charge.
#include <cmath>

#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

using DischargeTest = GaugeTest;

TEST_F(DischargeTest, PublishedChargeFollowsTheCellAtConstantLoad) {
  hh->set_battery_soc(100, true);
  hh->set_battery_temperature_c(25);
  hh->set_load_ma(300);
  LoadGauge();
  const double start_mah = hh->cell().charge_mah();
  const Nanos start = hh->now();
  int32_t last_energy = INT32_MAX;
  int32_t last_above_empty = INT32_MAX;
  for (int pass = 0; pass < 3 * 720; ++pass) {
    if (pass == 1080) hh->set_battery_temperature_c(10);  // half-way, into the cold
    ASSERT_EQ(Poll(), 1) << pass;
    const double true_mah = hh->cell().charge_mah();
    const bool cold = pass >= 1080;
    ASSERT_NEAR(Page(kPageRemainingCharge), true_mah, 1.5) << pass;
    ASSERT_NEAR(Page(kPageBatteryVoltage), hh->cell().terminal_mv(), 6) << "4.88 mV units, truncated";
    ASSERT_EQ(Page(kPageBatteryCurrent), 299) << "300 mA, the last unit lost to rounding";
    ASSERT_EQ(Page(kPageBatteryDischarging), 1);
    ASSERT_EQ(Page(kPageBatteryTemperature), cold ? 100 : 250);
    ASSERT_EQ(g_Driver.FullCapacity, cold ? 1288 : 1379);
    ASSERT_EQ(g_Driver.EmptyCapacity, cold ? 70 : 32);
    ASSERT_LE(Page(kPageRemainingEnergy), last_energy) << pass;
    ASSERT_LE(g_Driver.RemainingAboveEmpty, last_above_empty) << pass;
    last_energy = Page(kPageRemainingEnergy);
    last_above_empty = g_Driver.RemainingAboveEmpty;
    // The share of the usable charge that the percentage is made from.
    double gauge_share = static_cast<double>(g_Driver.RemainingAboveEmpty) /
                         (g_Driver.FullCapacity - g_Driver.EmptyCapacity);
    ASSERT_NEAR(gauge_share, (true_mah - g_Driver.EmptyCapacity) / (1400.0 - g_Driver.EmptyCapacity),
                cold ? 0.1 : 0.03)
        << pass;
    hh->run_for(seconds(5));
  }
  // Three hours of 5 s waits, and the passes themselves.
  const double used = start_mah - hh->cell().charge_mah();
  EXPECT_NEAR(used, 300 * to_seconds(hh->now() - start) / 3600, 0.01);
  // Counted in steps of 81 or 82 units that add 20 mAh each, the last step
  // still pending.
  EXPECT_LE(g_Driver.LifetimeDischarge, used);
  EXPECT_GE(g_Driver.LifetimeDischarge, used * 20 / 20.5 - 20.5);
  EXPECT_EQ(g_Driver.GaugeFailCount, 0u);
  EXPECT_LT(hh->eeprom_copies(), 50u);
}

// Ten minutes without a reading at 400 mA (about 67 mAh) and a battery that
// warmed by 30 degC meanwhile: both filters let the real values through after
// three passes, where they would otherwise hold the stale ones for good.
TEST_F(DischargeTest, AfterAGapInTheReadingsThePublishedValuesCatchUp) {
  hh->set_battery_soc(60, true);
  hh->set_battery_temperature_c(25);
  hh->set_load_ma(400);
  LoadGauge();
  for (int pass = 0; pass < 12; ++pass) {
    ASSERT_EQ(Poll(), 1);
    hh->run_for(seconds(5));
  }
  const int32_t before = Page(kPageRemainingCharge);
  hh->run_for(minutes(10));
  hh->set_battery_temperature_c(55);
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_EQ(Poll(), 1);
    hh->run_for(seconds(5));
  }
  EXPECT_LT(Page(kPageRemainingCharge), before - 60);
  EXPECT_NEAR(Page(kPageRemainingCharge), hh->cell().charge_mah(), 2.0);
  EXPECT_EQ(Page(kPageBatteryTemperature), 550);
}

}  // namespace
}  // namespace vh::test
