// A discharge at constant load over three simulated hours, measured by the
// gauge as the monitor thread will measure it: one gauge poll every 5 s of
// device time, called by the test (the charge logic does not call it yet).
// What the gauge publishes must follow the cell's true charge.
#include <cmath>

#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

class DischargeTest : public GaugeTest {
 protected:
  // How far the monitor's counter can stray from the cell after `used_mah`
  // over `elapsed`: its gain error on the charge and its offset over time.
  double CounterDriftMah(double used_mah, Nanos elapsed) {
    const Ds2760::Converters& c = monitor().converters();
    const double offset_ma = std::fabs(c.current_offset_units) * 0.015625 / 0.025;
    return std::fabs(c.current_gain_error) * std::fabs(used_mah) + offset_ma * to_seconds(elapsed) / 3600;
  }
};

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
    // The counter drifts by the converter's gain error and offset.
    const double drift_mah = CounterDriftMah(start_mah - true_mah, hh->now() - start);
    ASSERT_NEAR(Page(kPageRemainingCharge), true_mah, 1.5 + drift_mah) << pass;
    ASSERT_NEAR(Page(kPageBatteryVoltage), hh->cell().terminal_mv(), 11) << "4.88 mV units, noise of one";
    ASSERT_NEAR(Page(kPageBatteryCurrent), 300, 3) << "0.625 mA units, gain error and noise";
    ASSERT_EQ(Page(kPageBatteryDischarging), 1);
    ASSERT_NEAR(Page(kPageBatteryTemperature), cold ? 100 : 250, 2) << "0.125 degC units, noise of one";
    ASSERT_NEAR(g_Driver.FullCapacity, cold ? 1288 : 1379, 1);
    ASSERT_NEAR(g_Driver.EmptyCapacity, cold ? 70 : 32, 1);
    // Energy is taken at the noisy voltage (about 1330 units with the 512 the
    // formula adds): it may rise by two units' worth from one pass to the next.
    ASSERT_LE(Page(kPageRemainingEnergy), int64_t{last_energy} + last_energy / 600 + 1) << pass;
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
  const double drift_mah = CounterDriftMah(used, hh->now() - start);
  EXPECT_LE(g_Driver.LifetimeDischarge, used + drift_mah);
  EXPECT_GE(g_Driver.LifetimeDischarge, (used - drift_mah) * 20 / 20.5 - 20.5);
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
