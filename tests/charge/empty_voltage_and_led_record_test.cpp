// Under 3.2 V for ten passes in a row, or under 3.1 V for two, a battery on
// its own is at its empty point and put to sleep, whatever charge the gauge
// still counts; at those voltages it is not there yet. And every setting of
// the charge indicator is a plain one: no off time and no meta cycle (a blink
// in bursts) that nobody asked for.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

using EmptyVoltageTest = ChargeTest;

TEST_F(EmptyVoltageTest, TheLimitsAreUnderThreePointTwoAndThreePointOneVolts) {
  const struct {
    int32_t mv;
    int passes;
    bool suspends;
  } cases[] = {{3199, 10, true}, {3200, 10, false}, {3099, 2, true},
               {3100, 2, false}, {3000, 2, true},   {3300, 10, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mv << " mV, " << c.passes << " passes");
    SteadyPass();
    g_Driver.LowVoltagePasses = 0;
    g_Driver.EdgeVoltagePasses = 0;
    SetPage(kPageBatteryVoltage, c.mv);
    for (int n = 1; n < c.passes; ++n) {
      EXPECT_FALSE(RunAllowingSuspend([] { SuperviseCharge(); })) << "pass " << n;
    }
    EXPECT_EQ(RunAllowingSuspend([] { SuperviseCharge(); }), c.suspends);
    EXPECT_EQ(Page(kPageCriticalShutdown), c.suspends ? 1 : 0);
  }
}

using ChargeLedRecordTest = ChargeTest;

TEST_F(ChargeLedRecordTest, EverySettingIsAPlainOne) {
  const struct {
    int state;
    std::vector<uint32_t> leds;
  } cases[] = {{kChargeLedOff, {1}},       {kChargeLedFastBlink, {1}}, {kChargeLedSlowBlink, {1}},
               {kChargeLedSteady, {1}},    {kChargeLedLowBattery, {2, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    hh->kernel().leds.clear_history();
    g_Driver.ChargeLedState = c.state;
    Run([] { return UpdateChargeLed(); });
    const auto& history = hh->kernel().leds.history();
    ASSERT_EQ(history.size(), c.leds.size());
    for (size_t i = 0; i < history.size(); ++i) {
      EXPECT_EQ(history[i].led, c.leds[i]);
      EXPECT_EQ(history[i].state.off_time_us, 0);
      EXPECT_EQ(history[i].state.meta_cycle_on, 0);
      EXPECT_EQ(history[i].state.meta_cycle_off, 0);
    }
  }
}

}  // namespace
}  // namespace vh::test
