// What a supervision pass shows whatever the outputs held before: a battery
// out of its charging range puts a lit or blinking charge LED out, and on
// external power the wireless module's battery is reported fit.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class SupervisionOutputsTest : public ChargeTest {
 protected:
  bool SuperviseAllowingSuspend() {
    return RunAllowingSuspend([] { SuperviseCharge(); });
  }
  void ShowLed(int32_t state) {
    g_Driver.ChargeLedState = state;
    Run([] { return UpdateChargeLed(); });
  }
};

TEST_F(SupervisionOutputsTest, OutOfRangePutsTheChargeLedOutWhateverItShowed) {
  const struct {
    int32_t tenths_c;
    bool suspends;
  } temperatures[] = {{601, false}, {701, true}, {-1, false}, {-101, true}};
  for (const auto& t : temperatures) {
    for (int32_t shown : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << t.tenths_c << " with LED state " << shown);
      SteadyPass();
      SetPage(kPageAcOnline, 1);
      SetAcInput(true);
      g_Driver.ChargeEnable = 1;
      g_Driver.ChargeCycleActive = 1;
      ShowLed(shown);
      ASSERT_NE(hh->kernel().leds.observable(1), "off");
      SetPage(kPageBatteryTemperature, t.tenths_c);
      EXPECT_EQ(SuperviseAllowingSuspend(), t.suspends);
      EXPECT_EQ(hh->kernel().leds.observable(1), "off");
      EXPECT_EQ(Byte(kPageChargeLedSteady), 0);
    }
  }
}

TEST_F(SupervisionOutputsTest, OnExternalPowerTheWirelessBatteryIsReportedFit) {
  for (uint8_t before : {0, 1, 2, 0xFF}) {
    SCOPED_TRACE(int(before));
    SteadyPass();
    SetPage(kPageAcOnline, 1);
    SetAcInput(true);
    SetByte(kPageWirelessBatteryOk, before);
    Run([] { SuperviseCharge(); });
    EXPECT_EQ(Byte(kPageWirelessBatteryOk), 1);
  }
}

}  // namespace
}  // namespace vh::test
