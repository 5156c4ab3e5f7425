// The charge cycle at its edges: the time limit at its boundary, unplugging
// restarting the count, the end of a cycle on an option pack's supply, the
// full-charge byte on a pass that goes on, and recharge when too hot.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class ChargeCycleEdgesTest : public ChargeTest {
 protected:
  void SetUp() override {
    ChargeTest::SetUp();
    g_Driver.ChargeCycleActive = 1;
    SetPage(kPageAcOnline, 1);
  }
  void Pass() { Run([] { return ContinueCharge(); }); }
  int Evaluate() { return Run([] { return EvaluatePolledReading(); }); }
};

// Eight hours are 28800 s; a pass adds 5 s before it compares, and the
// charger stops only once the count is past the limit, and then only below
// half charge.
TEST_F(ChargeCycleEdgesTest, TheChargerStopsOnlyOnceTheCountIsPastEightHours) {
  const struct {
    uint32_t seconds_before;
    int32_t percent;
    bool charging_after;
  } cases[] = {{28790, 40, true}, {28794, 40, true}, {28795, 40, true}, {28796, 40, false},
               {28800, 40, false}, {28796, 49, false}, {28796, 50, true}, {28796, 51, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds_before << " s at " << c.percent << " %");
    g_Driver.ChargeCycleActive = 1;
    g_Driver.ChargeEnable = 1;
    Run([] { return DriveChargerEnable(); });
    g_Driver.Percent = c.percent;
    g_Driver.ChargeTimer = c.seconds_before;
    Pass();
    EXPECT_EQ(Line(kPin65), c.charging_after);
    EXPECT_EQ(g_Driver.ChargeCycleActive, c.charging_after ? 1 : 0);
  }
}

TEST_F(ChargeCycleEdgesTest, UnpluggingStartsTheEightHoursAgain) {
  g_Driver.Percent = 40;
  g_Driver.ChargeTimer = 28790;  // ten seconds short of the limit
  SetAcInput(true);
  g_Driver.PowerFlags = 0x08;
  SetAcInput(false);
  ASSERT_EQ(Evaluate(), 1);
  SetAcInput(true);
  ASSERT_EQ(Evaluate(), 1);
  for (int pass = 0; pass < 4; ++pass) {
    SCOPED_TRACE(pass);
    Pass();
    EXPECT_TRUE(Line(kPin65)) << "a fresh plug-in charges for eight hours";
    EXPECT_EQ(g_Driver.ChargeCycleActive, 1);
  }
}

TEST_F(ChargeCycleEdgesTest, OnAPackAFullChargeEndsTheCycleAndCalibrates) {
  const struct {
    uint8_t type;
    uint8_t full_flag;  // the page's full-charge byte; only 1 means full
    bool ends;
    const char* led;
  } cases[] = {{3, 1, true, "on"}, {2, 1, true, "off"}, {3, 2, false, "slow"}, {2, 0, false, "off"}};
  ASSERT_EQ(Run([] { return GaugePoll(); }), 1);  // the gauge has its model
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " flag " << int(c.full_flag));
    hh->set_battery_acr_mah(100);
    g_Driver.ChargeCycleActive = 1;
    g_Driver.ChargeSource = 1;
    g_Driver.ChargePathSelect = c.type;
    g_Driver.ChargeEnable = 0;
    g_Driver.ChargeLedState = 0;
    g_Driver.Percent = 80;
    SetByte(kPageOptionPackType, c.type);
    SetByte(kPageFullChargeDetected, c.full_flag);
    Pass();
    EXPECT_EQ(g_Driver.ChargeCycleActive, c.ends ? 0 : 1);
    EXPECT_EQ(hh->kernel().leds.observable(1), c.led);
    if (c.ends) {
      EXPECT_NEAR(hh->battery_monitor().acr_mah(), g_Driver.FullCapacity, 0.5)
          << "the counter restarts at the full capacity";
      EXPECT_EQ(Byte(kPageFullChargeDetected), 1);
    } else {
      EXPECT_NEAR(hh->battery_monitor().acr_mah(), 100, 0.5) << "no calibration";
      EXPECT_EQ(Byte(kPageFullChargeDetected), 0);
      EXPECT_TRUE(Line(kPin65));
    }
  }
}

// Only a full-charge byte of exactly 1 counts; any other value is put back to
// 0 by a pass that goes on charging, on either source.
TEST_F(ChargeCycleEdgesTest, APassThatGoesOnChargingClearsTheFullChargeByte) {
  const struct {
    int32_t source;
    uint8_t flag_before;
  } cases[] = {{0, 0}, {0, 2}, {0, 0xFF}, {1, 0}, {1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << " flag " << int(c.flag_before));
    g_Driver.ChargeCycleActive = 1;
    g_Driver.ChargeSource = c.source;
    g_Driver.ChargePathSelect = c.source == 0 ? 0 : 3;
    g_Driver.ChargeTimer = 100;
    g_Driver.Percent = 70;
    SetByte(kPageOptionPackType, c.source == 0 ? 0 : 3);
    SetByte(kPageFullChargeDetected, c.flag_before);
    Pass();
    EXPECT_EQ(Byte(kPageFullChargeDetected), 0);
    EXPECT_EQ(g_Driver.ChargeCycleActive, 1);
    EXPECT_TRUE(Line(kPin65));
  }
}

TEST_F(ChargeCycleEdgesTest, TooHotToRechargeTurnsABlinkingLedOff) {
  for (int32_t shown : {1, 2, 3}) {
    SCOPED_TRACE(shown);
    SetByte(kPageOverTemperature, 0);
    g_Driver.ChargeLedState = shown;
    Run([] { return UpdateChargeLed(); });
    ASSERT_NE(hh->kernel().leds.observable(1), "off");
    SetByte(kPageOverTemperature, 1);
    Run([] { return CheckRecharge(); });
    EXPECT_EQ(hh->kernel().leds.observable(1), "off");
    EXPECT_EQ(Byte(kPageChargeLedSteady), 0);
  }
}

}  // namespace
}  // namespace vh::test
