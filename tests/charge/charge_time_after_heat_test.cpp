// The eight-hour limit after a stop for heat: a cycle that runs again once
// the battery has cooled is timed from the recharge check's fresh start, not
// from where the cycle before the heat had got to. What the charger sees is
// its enable line: high for the whole of the new cycle's first passes.
//
// The timer is set directly, as the passes of a monitor whose first ROM byte
// reads 0xFF leave it (the poll clears it at every other pass): no supply is
// modelled slow enough to take eight hours.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class ChargeTimeAfterHeatTest : public ChargeTest {
 protected:
  // One monitor pass after its poll; true when it suspended the system.
  bool Pass() {
    return RunAllowingSuspend([] {
      if (EvaluatePolledReading() != 0) SuperviseCharge();
    });
  }
  void SetTemperature(int32_t tenths) { SetPage(kPageBatteryTemperature, tenths); }
};

TEST_F(ChargeTimeAfterHeatTest, ACycleAfterTheBatteryHasCooledIsTimedAfresh) {
  const struct {
    const char* name;
    int32_t hot;             // the pass that stops the charge
    bool suspends;           // heat enough to put the device to sleep
    bool back_at_empty;      // the cooled battery is at its empty point
  } cases[] = {
      // Charging stops and the cycle ends; the cooled battery at its empty
      // point is charged on external power.
      {"stopped at 61 degC, charged again at the empty point", 610, false, true},
      // The device sleeps and the cycle is left running; once cool it goes on.
      {"suspended at 71 degC, the cycle goes on once cool", 710, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    g_Driver.Percent = 40;
    SetAcInput(true);
    EXPECT_FALSE(Pass());
    ASSERT_EQ(g_Driver.ChargeCycleActive, 1);
    ASSERT_TRUE(Line(kPin65)) << "charging";
    g_Driver.ChargeTimer = 28795;  // five seconds short of eight hours

    SetTemperature(c.hot);
    EXPECT_EQ(Pass(), c.suspends);
    EXPECT_FALSE(Line(kPin65)) << "stopped for heat";
    // Between 45 and 60 degC the battery is not yet cool enough to charge:
    // the recharge check runs and keeps the charger off.
    SetTemperature(500);
    EXPECT_FALSE(Pass());
    EXPECT_FALSE(Line(kPin65)) << "still too warm";
    EXPECT_EQ(Byte(kPageOverTemperature), 1);

    SetTemperature(300);
    if (c.back_at_empty) SetPage(kPageRemainingCharge, g_Driver.EmptyThreshold - 10);
    for (int pass = 1; pass <= 3; ++pass) {
      SCOPED_TRACE(pass);
      EXPECT_FALSE(Pass());
      EXPECT_TRUE(Line(kPin65)) << "the new cycle's time has only begun";
    }
    EXPECT_EQ(g_Driver.ChargeTimer, 15u);
  }
}

}  // namespace
}  // namespace vh::test
