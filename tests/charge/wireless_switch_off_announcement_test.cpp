// At low battery the wireless module loses its power and the switch-off is
// announced on "MainBatteryChargingTimeOver". A component of higher priority
// that holds the event runs at the pulse and finds the module switched off
// already: its line low and WirelessPowerEnable 0 in the page.
#include <memory>

#include "platform/peers/event_waiter.h"
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class WirelessSwitchOffAnnouncementTest : public ChargeTest {};

constexpr uint32_t kWirelessPowerBit = 1u << 3;

TEST_F(WirelessSwitchOffAnnouncementTest, AWokenComponentFindsTheModuleOff) {
  const struct {
    const char* name;
    bool line_on;  // the module's power line before the pass
  } cases[] = {
      {"module powered", true},
      // Another component allowed the module in the page; the line is off.
      {"module allowed, line off", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    SetPage(kPageBatteryPercent, 12);  // the last pass's percentage: low
    SetPage(kPageWirelessPowerEnable, 1);
    hh->cpn_gpio().write32(CpnGpio::kWireless, c.line_on ? kWirelessPowerBit : 0);
    Handheld* h = hh.get();
    auto waiter = std::make_unique<peers::EventWaiter>(
        *hh, u"MainBatteryChargingTimeOver",
        peers::EventWaiter::Timing{.priority = Scheduler::kNormalPriority - 1, .look = [h] {
                                     return h->page_field(kPageWirelessPowerEnable, 4) |
                                            (h->cpn_gpio().read32(CpnGpio::kWireless) & kWirelessPowerBit);
                                   }});
    hh->run_for(millis(10));
    ASSERT_TRUE(waiter->waiting());
    Run([] { SuperviseCharge(); });
    ASSERT_EQ(waiter->count(), 1u);
    EXPECT_EQ(waiter->looks().front(), 0u) << "the page field and the line at the pulse";
    waiter->stop();
    ASSERT_TRUE(hh->run_until([&] { return waiter->ended(); }, seconds(3)));
  }
}

}  // namespace
}  // namespace vh::test
