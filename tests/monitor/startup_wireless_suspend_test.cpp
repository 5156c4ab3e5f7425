// The start-up pass that finds the battery not above critical takes the
// wireless module's power away: the line off and WirelessPowerEnable 0. A
// suspend may land at any step of it; whatever the step, once the resume and
// the refresh it asks for are done, the line is on only while the page allows
// it. Otherwise the module stays powered with the page saying it may not be,
// and the power-down entry, which switches it off only while the page allows
// it on, leaves it powered through the next suspend.
#include <gtest/gtest.h>

#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kWirelessLine = 0x8;

class StartupWirelessSuspendTest : public MonitorTest {
 protected:
  // The monitor waits for its first quiet time-out; the page as another
  // component left it: signature valid, the module allowed on and powered,
  // the battery good enough for it, but not above critical.
  void PrepareStartup() {
    StartMonitor();
    hh->set_page_field(kPagePageSignature, 4, 0xAAAAAAAA);
    hh->set_page_field(kPageWirelessPowerEnable, 4, 1);
    hh->set_page_field(kPageWirelessBatteryOk, 1, 1);
    hh->set_page_field(kPageBatteryAboveCritical, 1, 0);
    hh->cpn_gpio().poke(CpnGpio::kWireless, kWirelessLine);
  }
  bool LineOn() const { return (hh->cpn_gpio().peek(CpnGpio::kWireless) & kWirelessLine) != 0; }
  bool PageAllows() const { return hh->page_field(kPageWirelessPowerEnable, 4) != 0; }
};

TEST_F(StartupWirelessSuspendTest, TheLineIsNeverLeftOnWhileThePageForbidsIt) {
  // The steps of the time-out pass that completes the start-up.
  PrepareStartup();
  const uint64_t from = hh->kernel().sched.points();
  ASSERT_TRUE(hh->run_until([this] { return hh->gpio().level(66); }, seconds(6)));
  RunUntilIdle();
  const uint64_t steps = hh->kernel().sched.points() - from;
  ASSERT_FALSE(LineOn());
  ASSERT_FALSE(PageAllows());

  for (uint64_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE("a suspend at step " + std::to_string(step) + " of " + std::to_string(steps));
    TearDown();
    config.preempt_seed = step;  // with pre-emption, a requested suspend lands at the next point
    SetUp();
    PrepareStartup();
    hh->kernel().sched.at_point(step, [this] { hh->request_suspend(); });
    ASSERT_TRUE(hh->run_until([this] { return hh->suspended(); }, seconds(6)));
    hh->run_for(minutes(1));
    Resume();
    RunUntilIdle(seconds(10));
    ASSERT_TRUE(hh->gpio().level(66)) << "the start-up pass was completed";
    EXPECT_FALSE(LineOn() && !PageAllows()) << "the module is powered while the page forbids it";
    Suspend();
    EXPECT_FALSE(LineOn()) << "the module stays powered through the suspend";
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vh::test
