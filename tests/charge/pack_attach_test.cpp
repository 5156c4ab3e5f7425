// An option pack plugged in while the battery is alone starts a charge cycle
// only when it is a type that charges; any other pack leaves the cycle off.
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

}  // namespace
}  // namespace vh::test
