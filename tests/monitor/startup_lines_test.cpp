// The monitor thread's start-up moves only its own bits: the companion clock
// enable of bit 11 at its start, and GPIO 66 once the first quiet five seconds
// are over. The neighbouring clock enables and pins keep what the system set.
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

using StartupLinesTest = MonitorTest;

TEST_F(StartupLinesTest, StartUpSetsOnlyItsClockBitAndGpio66) {
  constexpr uint32_t kMonitorClock = 0x800, kSdClock = 0x20;
  hh->cpn_clock().write32(0x08, 0);
  StartMonitor();
  hh->run_for(seconds(6));  // past the first time-out pass
  uint32_t clocks = hh->cpn_clock().read32(0x08);
  EXPECT_EQ(kMonitorClock, clocks & kMonitorClock);
  EXPECT_EQ(0u, clocks & ~(kMonitorClock | kSdClock)) << "another clock was switched on";
  EXPECT_TRUE(hh->gpio().level(66));
  for (int pin : {64, 67}) EXPECT_FALSE(hh->gpio().level(pin)) << "GPIO " << pin;
}

}  // namespace
}  // namespace vh::test
