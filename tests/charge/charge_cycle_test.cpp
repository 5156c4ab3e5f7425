// The charge cycle: ContinueCharge on external power and on a pack, the time
// limit, CheckRecharge, and the charge-path lines.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

// Starts each test inside an active charge cycle with external power marked online, on top of the
// steady state the base fixture leaves. The monitor thread is already stopped, so the driver's
// record changes only through the calls a test makes.
class ChargeCycleTest : public ChargeTest {
 protected:
  void SetUp() override {
    ChargeTest::SetUp();
    g_Driver.ChargeCycleActive = 1;
    SetPage(kPageAcOnline, 1);
  }
  // Runs a single pass and hands back its result: 1 when the pass stops the charger at the time
  // limit, 0 in the other cases tested here.
  int Continue() { return Run([] { return ContinueCharge(); }); }
  void Recharge() { Run([] { return CheckRecharge(); }); }

};

// The LED changes between 50 and 51 here, while SetChargeLedByPercent already picks the slow state
// at 50. A percentage of 100 without the full-charge byte is pulled back to 99, so 100 appears
// only once the charger reports full.
TEST_F(ChargeCycleTest, OnExternalPowerTheLedFollowsThePercentAndHoldsAt99) {
  const struct {
    int32_t percent;
    int32_t percent_after;
    const char* led;
  } cases[] = {{10, 10, "fast"}, {50, 50, "fast"}, {51, 51, "slow"}, {99, 99, "slow"},
               {100, 99, "slow"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    // Each pass rewrites these fields, so they are set again for every case. ChargeEnable starts
    // at 0 and LearnMode at 3, values the pass must change for the checks below to hold.
    g_Driver.Percent = c.percent;
    g_Driver.ChargeTimer = 100;
    g_Driver.ChargeEnable = 0;
    g_Driver.LearnMode = 3;
    g_Driver.ChargePathSelect = 0;
    SetByte(kPageFullChargeDetected, 0);
    EXPECT_EQ(Continue(), 0);
    EXPECT_EQ(g_Driver.Percent, c.percent_after);
    EXPECT_EQ(hh->kernel().leds.observable(1), c.led);
    // One pass counts 5 s: 100 becomes 105.
    EXPECT_EQ(g_Driver.ChargeTimer, 105u);
    EXPECT_EQ(g_Driver.ChargeEnable, 1);
    EXPECT_EQ(g_Driver.LearnMode, 0);
    EXPECT_TRUE(Line(kPin65));
    EXPECT_TRUE(Line(kPin73)) << "the charge path was applied";
    EXPECT_EQ(g_Driver.ChargeCycleActive, 1);
  }
}

TEST_F(ChargeCycleTest, FullChargeEndsTheCycleSteadyAndCalibratesOnce) {
  // A real poll first, so that the gauge has its model for the calibration.
  ASSERT_EQ(Run([] { return GaugePoll(); }), 1);
  // A counter reading of 100 makes the calibration visible, as it then has to move to
  // FullCapacity.
  hh->set_battery_acr_mah(100);
  g_Driver.ChargeTimer = 600;
  g_Driver.Percent = 100;
  SetByte(kPageFullChargeDetected, 1);
  EXPECT_EQ(Continue(), 0);
  EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
  EXPECT_EQ(g_Driver.ChargeTimer, 0u);
  EXPECT_EQ(hh->kernel().leds.observable(1), "on");
  EXPECT_EQ(Byte(kPageChargeLedSteady), 1);
  EXPECT_EQ(g_Driver.Percent, 100) << "the full charge lets 100 through";
  EXPECT_NEAR(hh->battery_monitor().acr_mah(), g_Driver.FullCapacity, 0.5)
      << "the counter restarts at the full capacity";
  EXPECT_EQ(g_Driver.ChargeEnable, 1) << "the line stays high after a full charge";
  EXPECT_TRUE(Line(kPin65));
}

// Past the limit the percentage decides: at 49 the pass stops the charger and returns 1, at 50 and
// above it goes on and returns 0.
TEST_F(ChargeCycleTest, EightHourLimitStopsOnlyBelow50Percent) {
  // 28800 seconds before the pass: 28805 after, above the limit.
  g_Driver.ChargeTimer = 28800;
  g_Driver.Percent = 49;
  g_Driver.ChargeLedState = 2;
  Run([] { return UpdateChargeLed(); });
  // The slow blink is really shown first and the history then emptied, so an empty history after
  // the pass proves that ChargeLedState went to 0 without any call to the LED service.
  hh->kernel().leds.clear_history();
  EXPECT_EQ(Continue(), 1);
  EXPECT_EQ(g_Driver.ChargeEnable, 0);
  EXPECT_FALSE(Line(kPin65));
  EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
  EXPECT_EQ(g_Driver.ChargeLedState, 0);
  EXPECT_TRUE(LedCalls().empty()) << "the LED keeps its setting until its next refresh";

  // 50 %: charging goes on, the LED and the percentage as they were.
  g_Driver.ChargeCycleActive = 1;
  g_Driver.ChargeTimer = 28800;
  // 100 is the value a pass within the limit would lower to 99, so it shows that the hold is
  // skipped here. ChargeEnable is still 0 from the stop above and has to be raised again.
  g_Driver.Percent = 100;
  g_Driver.ChargeLedState = 2;
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(Continue(), 0);
    EXPECT_EQ(g_Driver.ChargeEnable, 1);
    EXPECT_EQ(g_Driver.ChargeCycleActive, 1);
    EXPECT_EQ(g_Driver.ChargeLedState, 2);
    EXPECT_EQ(g_Driver.Percent, 100) << "no hold at 99 past the limit";
  }
  // Two passes of 5 s each: 28800 + 10 = 28810. The count keeps running past the limit.
  EXPECT_EQ(g_Driver.ChargeTimer, 28810u);
  // A full charge that the charger finishes past the limit still ends the
  // cycle as any full charge does: steady LED, calibration, timer cleared.
  hh->set_battery_acr_mah(700);
  SetByte(kPageFullChargeDetected, 1);
  EXPECT_EQ(Continue(), 0);
  EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
  EXPECT_EQ(g_Driver.ChargeTimer, 0u);
  EXPECT_EQ(hh->kernel().leds.observable(1), "on");
  EXPECT_NEAR(hh->battery_monitor().acr_mah(), g_Driver.FullCapacity, 0.5) << "calibrated";
}

// Below 50 % the stop at the time limit holds over the following passes: no
// new cycle with a fresh timer while the same source stays attached. Removing
// and attaching it again starts one. (The timer is set directly: no model of
// a supply slow enough to take eight hours exists yet.)
TEST_F(ChargeCycleTest, AStopAtTheTimeLimitHoldsUntilThePowerIsAttachedAgain) {
  auto pass = [this] {
    Run([] {
      if (EvaluatePolledReading() != 0) SuperviseCharge();
    });
  };
  SteadyPass();
  g_Driver.Percent = 40;
  SetAcInput(true);
  pass();
  ASSERT_EQ(g_Driver.ChargeCycleActive, 1);
  ASSERT_TRUE(Line(kPin65));
  g_Driver.ChargeTimer = 28800;
  pass();
  EXPECT_FALSE(Line(kPin65)) << "stopped at the limit";
  for (int n = 0; n < 5; ++n) pass();
  EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
  EXPECT_NE(g_Driver.ChargeEnable, 1);
  EXPECT_FALSE(Line(kPin65)) << "still stopped";
  EXPECT_EQ(hh->kernel().leds.observable(1), "off");
  SetPage(kPageRemainingCharge, 800);
  // Unplugged and plugged in again: a fresh cycle.
  SetAcInput(false);
  pass();
  SetAcInput(true);
  pass();
  EXPECT_EQ(g_Driver.ChargeCycleActive, 1);
  EXPECT_TRUE(Line(kPin65));
  pass();
  EXPECT_TRUE(Line(kPin65));
  EXPECT_EQ(g_Driver.ChargeTimer, 10u) << "counted from zero again";
}

// The stop does not hold at the empty point: with the adapter in, an empty
// battery would otherwise be drained to a brown-out by any load the adapter
// cannot carry alone. It is charged, on a fresh cycle's time, and the stop
// is over.
TEST_F(ChargeCycleTest, AtTheEmptyPointAStopAtTheTimeLimitGivesWayToACharge) {
  auto pass = [this] {
    return RunAllowingSuspend([] {
      if (EvaluatePolledReading() != 0) SuperviseCharge();
    });
  };
  SteadyPass();
  g_Driver.Percent = 40;
  SetAcInput(true);
  pass();
  g_Driver.ChargeTimer = 28800;
  pass();
  ASSERT_FALSE(Line(kPin65)) << "stopped at the limit";
  SetPage(kPageRemainingCharge, g_Driver.EmptyThreshold - 10);  // under the empty threshold
  EXPECT_FALSE(pass()) << "external power: no suspend";
  EXPECT_TRUE(Line(kPin65)) << "charging at the empty point";
  EXPECT_EQ(g_Driver.ChargeEnable, 1);
  EXPECT_EQ(g_Driver.ChargeTimer, 5u) << "counted from zero";
  SetPage(kPageRemainingCharge, g_Driver.EmptyThreshold + 20);  // just above it
  pass();
  pass();
  EXPECT_EQ(g_Driver.ChargeCycleActive, 1) << "a new cycle";
  EXPECT_TRUE(Line(kPin65));
}

// The driver sees the adapter go only in a pass, and no pass runs while the
// system sleeps: an adapter pulled and plugged in again then looks like one
// that stayed. A resume since the stop lifts it, as a re-plug seen awake
// does, also when the system slept between the pass's reading and its stop.
TEST_F(ChargeCycleTest, AResumeSinceTheStopAtTheTimeLimitLiftsIt) {
  const struct {
    const char* name;
    bool replugged;
    bool asleep_inside_the_stopping_pass;
  } cases[] = {
      {"re-plugged while asleep", true, false},
      {"asleep, adapter left in", false, false},
      {"asleep between the pass's reading and its stop", false, true},
  };
  auto pass = [this] {
    Run([] {
      if (EvaluatePolledReading() != 0) SuperviseCharge();
    });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    g_Driver.Percent = 40;
    SetAcInput(true);
    pass();
    ASSERT_EQ(g_Driver.ChargeCycleActive, 1);
    g_Driver.ChargeTimer = 28800;
    if (c.asleep_inside_the_stopping_pass) {
      Run([] {
        if (EvaluatePolledReading() != 0) {
          g_Driver.Resumes += 1;  // as the power-up handler counts it
          SuperviseCharge();
        }
      });
    } else {
      pass();
    }
    ASSERT_FALSE(Line(kPin65)) << "stopped at the limit";
    if (!c.asleep_inside_the_stopping_pass) {
      pass();
      ASSERT_FALSE(Line(kPin65)) << "the stop holds while nothing happened";
      hh->press_power_button();
      ASSERT_TRUE(hh->run_until([&] { return hh->suspended(); }, seconds(10)));
      if (c.replugged) {
        SetAcInput(false);
        hh->run_for(seconds(30));
        SetAcInput(true);
      }
      hh->run_for(seconds(60));
      hh->press_power_button();
      ASSERT_TRUE(hh->run_until([&] { return !hh->suspended(); }, seconds(10)));
    }
    pass();
    EXPECT_EQ(g_Driver.ChargeCycleActive, 1) << "a new cycle";
    pass();
    EXPECT_TRUE(Line(kPin65)) << "charging again";
    EXPECT_EQ(g_Driver.ChargeTimer, 5u) << "on a fresh cycle's time";
  }
}

TEST_F(ChargeCycleTest, FromAPackOnlyTypeThreeShowsChargingAndNoTimeIsCounted) {
  const struct {
    uint8_t type;
    int32_t percent;
    int32_t led_state;
  } cases[] = {{3, 40, 1}, {3, 80, 2}, {2, 40, 0}, {2, 80, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " at " << c.percent);
    g_Driver.ChargeSource = 1;
    g_Driver.ChargePathSelect = c.type;
    g_Driver.ChargeTimer = 40;
    g_Driver.ChargeEnable = 0;
    g_Driver.Percent = c.percent;
    SetByte(kPageOptionPackType, c.type);
    EXPECT_EQ(Continue(), 0);
    EXPECT_EQ(g_Driver.ChargeEnable, 1);
    EXPECT_EQ(g_Driver.ChargeLedState, c.led_state);
    EXPECT_EQ(g_Driver.ChargeTimer, 40u);
    EXPECT_EQ(Line(kPin77), c.type == 3);
  }
}

TEST_F(ChargeCycleTest, AnUnknownSourceOnlyClearsLearnMode) {
  g_Driver.ChargeSource = 3;
  g_Driver.LearnMode = 1;
  g_Driver.ChargeTimer = 40;
  // The trace is emptied right before the pass, so it covers that pass; a write by any thread
  // other than 0 fails the test.
  hh->bus().set_tracing(true);
  hh->bus().clear_trace();
  EXPECT_EQ(Continue(), 0);
  EXPECT_EQ(g_Driver.LearnMode, 0);
  EXPECT_EQ(g_Driver.ChargeTimer, 40u);
  EXPECT_TRUE(LedCalls().empty());
  for (const auto& a : hh->bus().trace()) EXPECT_FALSE(a.write && a.thread != 0);
}

// With a source present, 98 starts a cycle without touching the LED, while 99 counts as full and
// is shown as 100. With no source the LED goes off and no cycle starts.
TEST_F(ChargeCycleTest, CheckRechargeShowsFullOrStartsACycle) {
  const struct {
    int32_t ac, pack, percent;
    int32_t percent_after, cycle_after, enable_after;
    std::vector<std::pair<uint32_t, std::string>> leds;
  } cases[] = {
      {1, 0, 98, 98, 1, 1, {}},
      {1, 0, 99, 100, 0, 0, {{1, "on"}}},
      {0, 1, 100, 100, 0, 0, {{1, "on"}}},
      {0, 0, 50, 50, 0, 0, {{1, "off"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ac << c.pack << " at " << c.percent);
    // Clears the active cycle and the LED history of SetUp or the previous case, so that a cycle
    // found afterwards was started by CheckRecharge.
    SteadyPass();
    SetPage(kPageAcOnline, c.ac);
    SetPage(kPagePackSupplyActive, c.pack);
    SetPage(kPageChargerEnabled, 0);
    SetByte(kPageFullChargeDetected, 1);
    g_Driver.Percent = c.percent;
    g_Driver.ChargeTimer = 70;
    g_Driver.LearnMode = 2;
    Recharge();
    EXPECT_EQ(g_Driver.Percent, c.percent_after);
    EXPECT_EQ(g_Driver.ChargeCycleActive, c.cycle_after);
    EXPECT_EQ(g_Driver.ChargeEnable, c.enable_after);
    EXPECT_EQ(Page(kPageChargerEnabled), c.enable_after);
    EXPECT_EQ(LedCalls(), c.leds);
    EXPECT_EQ(g_Driver.ChargeTimer, 0u);
    EXPECT_EQ(g_Driver.LearnMode, 0);
    // The byte was preset to 1: it survives at 99 and above and is cleared at 98 and at 50.
    EXPECT_EQ(Byte(kPageFullChargeDetected), c.percent >= 99 ? 1 : 0);
  }
  EXPECT_EQ(Page(kPageAcOnline), 0) << "no source: the page says so";
}

TEST_F(ChargeCycleTest, CheckRechargeOverTemperatureDropsTheLineButNotTheRequest) {
  // The line is driven high first, so that the low level below is a real drop. The request stays
  // at 1 although the line is low, so the two may differ while the battery is too hot.
  g_Driver.ChargeEnable = 1;
  Run([] { return DriveChargerEnable(); });
  SetByte(kPageOverTemperature, 1);
  SetByte(kPageFullChargeDetected, 1);
  Recharge();
  EXPECT_FALSE(Line(kPin65));
  EXPECT_EQ(g_Driver.ChargeEnable, 1);
  EXPECT_EQ(Byte(kPageFullChargeDetected), 0);
  EXPECT_EQ(hh->kernel().leds.observable(1), "off");
}

TEST_F(ChargeCycleTest, ChargePathLinesBySelection) {
  // -1 = unchanged from the preset.
  const struct {
    int32_t select;
    int l68, l73, l77;
  } cases[] = {{0, 0, 1, -1}, {1, 1, -1, -1}, {2, 0, 0, 0}, {3, 0, 0, 1}, {4, -1, -1, -1},
               {17, -1, -1, -1}};
  for (const auto& c : cases) {
    for (bool preset : {false, true}) {
      SCOPED_TRACE(testing::Message() << "select " << c.select << " preset " << preset);
      PresetLines({{kPin68, preset}, {kPin73, preset}, {kPin77, preset}});
      g_Driver.ChargePathSelect = c.select;
      Run([] { return DriveChargePath(); });
      auto expect = [preset](int v) { return v < 0 ? preset : v == 1; };
      EXPECT_EQ(Line(kPin68), expect(c.l68));
      EXPECT_EQ(Line(kPin73), expect(c.l73));
      EXPECT_EQ(Line(kPin77), expect(c.l77));
    }
  }
}

}  // namespace
}  // namespace vh::test
