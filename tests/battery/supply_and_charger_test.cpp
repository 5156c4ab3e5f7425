// The supply's current limit and the charger's phases, with no driver: the
// test drives the charger's lines as software would.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/handheld.h"

namespace vh {
namespace {

TEST(SupplyTest, TheLoadIsServedFirstAndTheChargerGetsTheRest) {
  Supply s;
  s.set_limit_ma(1000);
  const struct {
    double load, wants, system, charger, battery;
  } cases[] = {{200, 700, 200, 700, 0},   {500, 700, 500, 500, 0}, {1000, 700, 1000, 0, 0},
               {1300, 700, 1000, 0, 300}, {0, 1500, 0, 1000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.load << " mA load, charger wants " << c.wants);
    Supply::Share sh = s.share(c.load, c.wants);
    EXPECT_DOUBLE_EQ(sh.system_ma, c.system);
    EXPECT_DOUBLE_EQ(sh.charger_ma, c.charger);
    EXPECT_DOUBLE_EQ(sh.battery_ma, c.battery);
  }
  EXPECT_THROW(s.set_limit_ma(-1), std::invalid_argument);
  EXPECT_THROW(s.set_limit_ma(NAN), std::invalid_argument);
  EXPECT_DOUBLE_EQ(s.limit_ma(), 1000);
}

class ChargerPhaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hh.gpio().write32(0x14, (1u << 1) | (1u << 4) | (1u << 9) | (1u << 13));  // GPIO 65, 68, 73, 77 outputs
    Drive(73, true);  // the standard 700 mA path
    Drive(65, true);
  }
  void Drive(int pin, bool high) {
    uint32_t bank = static_cast<uint32_t>(pin / 32) * 4;
    hh.gpio().write32((high ? 0x18 : 0x24) + bank, 1u << (pin % 32));
  }
  Charger& charger() { return hh.charger(); }
  Handheld hh;
};

TEST_F(ChargerPhaseTest, AHeavyLoadSlowsTheChargeAndTooHeavyALoadDrainsTheBattery) {
  hh.set_battery_soc(30, true);
  hh.set_external_power(true);
  const struct {
    double limit, load, cell_ma, supply_ma;
  } cases[] = {{1000, 100, 700, 800}, {1000, 600, 400, 1000}, {500, 300, 200, 500}, {300, 450, -150, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " mA adapter, " << c.load << " mA load");
    hh.set_adapter_limit_ma(c.limit);
    hh.set_load_ma(c.load);
    EXPECT_EQ(charger().phase(), Charger::Phase::ConstantCurrent);
    EXPECT_DOUBLE_EQ(hh.cell().current_ma(), c.cell_ma);
    EXPECT_DOUBLE_EQ(charger().supply_current_ma(), c.supply_ma);
  }
}

TEST_F(ChargerPhaseTest, PrechargeThenConstantCurrentThenTaperPastTheDriversTestThenDone) {
  hh.set_battery_soc(-4, true);
  hh.set_external_power(true);
  EXPECT_EQ(charger().phase(), Charger::Phase::Precharge);
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), charger().config().precharge_ma);
  ASSERT_TRUE(hh.run_until([&] { return charger().phase() == Charger::Phase::ConstantCurrent; }, hours(1)));
  EXPECT_NEAR(hh.cell().ocv_mv(), charger().config().precharge_below_mv, 5);
  ASSERT_TRUE(hh.run_until([&] { return charger().phase() == Charger::Phase::ConstantVoltage; }, hours(3)));
  // The current tapers continuously: it passes the charger's termination
  // current and is cut to 0 there, so it never shows between the driver's
  // 30 mA and the termination.
  double last = hh.cell().current_ma();
  bool tapered = true;
  while (charger().phase() == Charger::Phase::ConstantVoltage) {
    hh.run_for(seconds(30));
    double now = hh.cell().current_ma();
    if (charger().phase() == Charger::Phase::ConstantVoltage) tapered = tapered && now <= last;
    last = now;
  }
  EXPECT_TRUE(tapered);
  EXPECT_EQ(charger().phase(), Charger::Phase::Done);
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), 0);
  EXPECT_GT(charger().config().termination_ma, 30) << "the charger stops before the driver's own test would";
  EXPECT_EQ(hh.brownouts(), 0u) << "the adapter carried the system all along";
}

TEST_F(ChargerPhaseTest, TheThermistorWindowHoldsTheChargeOnlyWhenSwitchedOn) {
  hh.set_battery_soc(30, true);
  hh.set_external_power(true);
  hh.set_battery_temperature_c(50);
  EXPECT_EQ(charger().phase(), Charger::Phase::ConstantCurrent) << "off by default";
  charger().set_thermistor(true);
  EXPECT_EQ(charger().phase(), Charger::Phase::Off);
  EXPECT_TRUE(charger().thermistor_hold());
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), 0);
  hh.set_battery_temperature_c(-2);
  EXPECT_EQ(charger().phase(), Charger::Phase::Off);
  hh.set_battery_temperature_c(20);
  hh.run_for(2 * charger().config().tick);
  EXPECT_EQ(charger().phase(), Charger::Phase::ConstantCurrent);
}

TEST_F(ChargerPhaseTest, ATemperatureRampRunsLinearly) {
  hh.set_battery_temperature_c(20);
  hh.ramp_battery_temperature_c(40, hours(1));
  hh.run_for(minutes(30));
  EXPECT_NEAR(hh.cell().temperature_c(), 30, 0.06);
  hh.run_for(hours(1));
  EXPECT_DOUBLE_EQ(hh.cell().temperature_c(), 40);
  hh.ramp_battery_temperature_c(0, hours(1));
  hh.run_for(minutes(15));
  hh.set_battery_temperature_c(25);  // a plain setting ends the ramp
  hh.run_for(hours(1));
  EXPECT_DOUBLE_EQ(hh.cell().temperature_c(), 25);
}

}  // namespace
}  // namespace vh
