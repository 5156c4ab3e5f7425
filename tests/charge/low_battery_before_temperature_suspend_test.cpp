// A pass that puts the device to sleep for heat or cold has first judged the
// battery's cut-off and the wireless module's power: a low battery's module is
// switched off and stays off through the sleep, and the page says the battery
// is below its cut-off.
#include <algorithm>

#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class LowBatteryBeforeTemperatureSuspendTest : public ChargeTest {};

constexpr uint32_t kWirelessPowerBit = 1u << 3;

TEST_F(LowBatteryBeforeTemperatureSuspendTest, CutOffAndWirelessAreJudgedFirst) {
  for (int32_t tenths : {710, -150}) {
    SCOPED_TRACE(tenths);
    SteadyPass();
    SetPage(kPageRemainingCharge, 250);  // under the empty threshold's margin
    SetPage(kPageBatteryPercent, 12);
    SetPage(kPageWirelessPowerEnable, 1);
    SetByte(kPageBatteryAboveCritical, 1);  // the last pass's verdict
    hh->cpn_gpio().write32(CpnGpio::kWireless, kWirelessPowerBit);
    SetPage(kPageBatteryTemperature, tenths);
    EXPECT_TRUE(RunAllowingSuspend([] { SuperviseCharge(); })) << "put to sleep";
    EXPECT_EQ(Byte(kPageBatteryAboveCritical), 0);
    EXPECT_EQ(Page(kPageWirelessPowerEnable), 0);
    EXPECT_EQ(hh->cpn_gpio().read32(CpnGpio::kWireless) & kWirelessPowerBit, 0u) << "the module stays off";
    auto calls = LedCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::make_pair(2u, std::string("off"))), 2)
        << "the low-battery LEDs, for the cut-off and for the switch-off";
  }
}

}  // namespace
}  // namespace vh::test
