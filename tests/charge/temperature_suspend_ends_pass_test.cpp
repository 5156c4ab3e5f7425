// A battery so hot or so cold that supervision puts the handheld to sleep:
// that suspend ends the pass. Nothing after it runs, not even the critical
// charge check that would otherwise suspend the handheld a second time at the
// empty point, or clear the critical-shutdown flag above it.
#include "charge/charge_supervision.h"
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class TemperatureSuspendTest : public ChargeTest {};

TEST_F(TemperatureSuspendTest, TheSuspendIsTheLastThingThePassDoes) {
  const struct {
    int32_t t;          // 0.1 degC
    int32_t remaining;  // mAh; the empty threshold is 300
    int32_t critical_before;
  } cases[] = {
      {701, 300, 0}, {-101, 300, 0}, {701, 200, 0}, {701, 800, 1}, {-101, 800, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t << " at " << c.remaining << " mAh");
    SteadyPass();
    size_t keys = hh->kernel().keyboard.events().size();
    SetPage(kPageBatteryTemperature, c.t);
    SetPage(kPageRemainingCharge, c.remaining);
    SetPage(kPageCriticalShutdown, c.critical_before);
    bool line77 = Line(kPin77);
    EXPECT_TRUE(RunAllowingSuspend([] { SuperviseCharge(); }));
    EXPECT_EQ(hh->kernel().keyboard.events().size() - keys, 1u) << "one power-off key";
    EXPECT_EQ(Page(kPageCriticalShutdown), c.critical_before);
    EXPECT_EQ(Line(kPin77), line77);
    EXPECT_EQ(Byte(kPageOverTemperature), 1);
  }
}

}  // namespace
}  // namespace vh::test
