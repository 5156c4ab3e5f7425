// An option pack plugged in while the battery is alone starts a charge cycle
// only when it is a type that charges; any other pack leaves the cycle off
// and the charge LED out.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

using PackAttachTest = ChargeTest;

TEST_F(PackAttachTest, OnlyAChargingPackStartsACycle) {
  const struct {
    uint8_t type;
    int32_t cycle_after;
    int32_t supply_active;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 1}, {3, 1, 1}, {4, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.type));
    SteadyPass();
    g_Driver.PowerFlags = 0;
    g_Driver.ChargeCycleActive = 0;
    SetByte(kPageOptionPackType, c.type);
    SetPage(kPagePackPowerOnline, 1);
    ASSERT_EQ(Run([] { return EvaluatePolledReading(); }), 1);
    EXPECT_EQ(g_Driver.ChargeCycleActive, c.cycle_after);
    EXPECT_EQ(Page(kPagePackSupplyActive), c.supply_active);
  }
}

// A pack that does not charge, or a type-2 pack (which never shows its
// charge), puts out a charge LED that was left showing; the page says the
// pack supplies nothing unless it charges.
TEST_F(PackAttachTest, TheChargeLedAndTheSupplyFlagFollowThePackType) {
  const struct {
    uint8_t type;
    const char* led;
    int32_t supply_active;
  } cases[] = {{0, "off", 0}, {1, "off", 0}, {2, "off", 1}, {3, "slow", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.type));
    SteadyPass();
    g_Driver.ChargeLedState = 2;
    Run([] { return UpdateChargeLed(); });
    ASSERT_EQ(hh->kernel().leds.observable(1), "slow");
    g_Driver.PowerFlags = 0;
    SetByte(kPageOptionPackType, c.type);
    SetPage(kPagePackPowerOnline, 1);
    SetPage(kPagePackSupplyActive, 1);  // as an earlier pack left it
    ASSERT_EQ(Run([] { return EvaluatePolledReading(); }), 1);
    EXPECT_EQ(hh->kernel().leds.observable(1), c.led);
    EXPECT_EQ(Page(kPagePackSupplyActive), c.supply_active);
  }
}

}  // namespace
}  // namespace vh::test
