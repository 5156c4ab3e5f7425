// What a pass shows when a source comes, goes and comes back: external power
// takes the system's supply away from the pack (GPIO 59 low) and the page says
// it is online whatever pack is fitted; the charge timer starts again from
// nothing at the next attach; and a cycle that runs on past its time limit
// shows its charge on LED 1 whatever the LED showed before.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class SourceArrivalOutputsTest : public ChargeTest {
 protected:
  int Evaluate() { return Run([] { return EvaluatePolledReading(); }); }
  void FullPass() {
    Run([] {
      if (EvaluatePolledReading() != 0) SuperviseCharge();
    });
  }
};

TEST_F(SourceArrivalOutputsTest, ExternalPowerTakesOverFromThePackAndIsOnlineWithAnyPack) {
  const struct {
    const char* name;
    uint8_t type;
    int32_t pack_power;
  } cases[] = {
      {"NoPack", 0, 0},
      {"PlainPackPowered", 1, 1},
      {"Type2Powered", 2, 1},
      {"Type3Powered", 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    // The pack fed the system until now.
    g_Driver.PowerFlags = c.pack_power ? 0x02 : 0;
    PresetLines({{kPin59, true}});
    SetByte(kPageOptionPackType, c.type);
    SetPage(kPagePackPowerOnline, c.pack_power);
    SetPage(kPagePackSupplyActive, c.pack_power);
    SetAcInput(true);
    ASSERT_EQ(Evaluate(), 1);
    EXPECT_FALSE(Line(kPin59)) << "the pack still feeds the system beside external power";
    EXPECT_EQ(Page(kPageAcOnline), 1);
  }
}

TEST_F(SourceArrivalOutputsTest, TheTimeLimitCountsFromTheNextAttachAfterAnUnplugging) {
  // A cycle had run close to its limit when the adapter was pulled.
  g_Driver.PowerFlags = 0x08;
  g_Driver.ChargeCycleActive = 1;
  g_Driver.ChargeTimer = kChargeTimeLimitSeconds - 2 * kChargeStepSeconds;
  SetPage(kPageAcOnline, 1);
  SetAcInput(false);
  ASSERT_EQ(Evaluate(), 1);
  // Plugged in again at 40 %: a new cycle, on external power.
  g_Driver.Percent = 40;
  SetAcInput(true);
  ASSERT_EQ(Evaluate(), 1);
  ASSERT_EQ(g_Driver.ChargeSource, 0);
  const uint32_t steps_in_limit = kChargeTimeLimitSeconds / kChargeStepSeconds;
  int stopped_at = Run([steps_in_limit] {
    for (uint32_t i = 1; i <= steps_in_limit + 1; ++i) {
      if (ContinueCharge() != 0) return static_cast<int>(i);
    }
    return 0;
  });
  EXPECT_EQ(stopped_at, static_cast<int>(steps_in_limit + 1))
      << "the limit must allow a full eight hours from the new attach";
  EXPECT_FALSE(Line(kPin65));
}

TEST_F(SourceArrivalOutputsTest, ACyclePastItsLimitShowsItsChargeOnLedOne) {
  const struct {
    const char* name;
    int led_before;  // what an earlier pass left: off (a stop for heat), steady, low battery
    int32_t percent;
    const char* led_after;
  } cases[] = {
      {"AfterAStopForHeat", 0, 70, "slow"},
      {"AfterSteady", 3, 80, "slow"},
      {"AtHalf", 1, 50, "slow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    g_Driver.PowerFlags = 0x08;
    g_Driver.ChargeCycleActive = 1;
    g_Driver.ChargeTimer = kChargeTimeLimitSeconds + kChargeStepSeconds;
    g_Driver.Percent = c.percent;
    g_Driver.ChargeLedState = c.led_before;
    SetPage(kPageAcOnline, 1);
    SetAcInput(true);
    SetChargingInput(true);
    FullPass();
    EXPECT_EQ(hh->kernel().leds.observable(1), c.led_after);
    EXPECT_TRUE(Line(kPin65)) << "past the limit above half charge the charge goes on";
  }
}

// A stop at the time limit holds only until the source is unplugged: plugged
// in again, a battery at its empty point is charged, and LED 1 shows it.
TEST_F(SourceArrivalOutputsTest, UnpluggingEndsAStopAtTheTimeLimit) {
  g_Driver.ChargeTimedOut = 1;  // as the stop at the limit left it
  g_Driver.PowerFlags = 0x08;
  g_Driver.Percent = 40;
  SetPage(kPageAcOnline, 1);
  SetAcInput(false);
  ASSERT_EQ(Evaluate(), 1);
  SetAcInput(true);
  ASSERT_EQ(Evaluate(), 1);
  SetPage(kPageRemainingCharge, g_Driver.EmptyThreshold - 10);  // at the empty point
  Run([] { SuperviseCharge(); });
  EXPECT_TRUE(Line(kPin65));
  EXPECT_EQ(hh->kernel().leds.observable(1), "fast") << "charging at 40 %";
}

}  // namespace
}  // namespace vh::test
