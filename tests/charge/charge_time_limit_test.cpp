// The charge cycle's time limit at its boundary, unplugging restarting the
// count, and the end of a cycle on an option pack's supply.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class ChargeTimeLimitTest : public ChargeTest {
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
// charger stops only once the count is past the limit.
TEST_F(ChargeTimeLimitTest, TheChargerStopsOnlyOnceTheCountIsPastEightHours) {
  const struct {
    uint32_t seconds_before;
    bool charging_after;
  } cases[] = {{28790, true}, {28794, true}, {28795, true}, {28796, false}, {28800, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds_before);
    g_Driver.ChargeCycleActive = 1;
    g_Driver.ChargeEnable = 1;
    Run([] { return DriveChargerEnable(); });
    g_Driver.Percent = 40;
    g_Driver.ChargeTimer = c.seconds_before;
    Pass();
    EXPECT_EQ(Line(kPin65), c.charging_after);
    EXPECT_EQ(g_Driver.ChargeCycleActive, c.charging_after ? 1 : 0);
  }
}

TEST_F(ChargeTimeLimitTest, UnpluggingStartsTheEightHoursAgain) {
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

TEST_F(ChargeTimeLimitTest, OnAPackAFullChargeEndsTheCycleAndCalibrates) {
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

}  // namespace
}  // namespace vh::test
