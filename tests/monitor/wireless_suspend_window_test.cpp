// The passes that take the wireless module's power away clear the line and
// WirelessPowerEnable one after the other: the start-up pass that finds the
// battery not above critical, and a refresh at a low battery. A suspend may
// land at any step of them; whatever the step, once the resume and the
// refresh it asks for are done, the line is on only while the page allows it.
// Otherwise the module stays powered with the page saying it may not be, and
// the power-down entry, which switches it off only while the page allows it
// on, leaves it powered through the next suspend.
#include <gtest/gtest.h>

#include <functional>

#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kWirelessLine = 0x8;

class WirelessSuspendWindowTest : public MonitorTest {
 protected:
  // The module allowed on and powered, the battery good enough for it.
  void PowerTheModule() {
    hh->set_page_field(kPageWirelessPowerEnable, 4, 1);
    hh->set_page_field(kPageWirelessBatteryOk, 1, 1);
    hh->cpn_gpio().poke(CpnGpio::kWireless, kWirelessLine);
  }
  bool LineOn() const { return (hh->cpn_gpio().peek(CpnGpio::kWireless) & kWirelessLine) != 0; }
  bool PageAllows() const { return hh->page_field(kPageWirelessPowerEnable, 4) != 0; }

  // `prepare` sets up a fresh handheld and starts the pass under test;
  // `passed` is true once it is done. A suspend lands at every step of the
  // pass in turn, a minute asleep, the resume and what follows it.
  // `decided`, when given, tells once the suspend has landed whether the pass
  // had already decided to switch the module off.
  void SuspendAtEveryStep(const std::function<void()>& prepare, const std::function<bool()>& passed,
                          const std::function<bool()>& decided = nullptr) {
    prepare();
    const uint64_t from = hh->kernel().sched.points();
    ASSERT_TRUE(hh->run_until(passed, seconds(6)));
    RunUntilIdle();
    const uint64_t steps = hh->kernel().sched.points() - from;
    ASSERT_FALSE(LineOn());
    ASSERT_FALSE(PageAllows());
    for (uint64_t step = 1; step <= steps; ++step) {
      SCOPED_TRACE("a suspend at step " + std::to_string(step) + " of " + std::to_string(steps));
      TearDown();
      config.preempt_seed = step;  // with pre-emption, a requested suspend lands at the next point
      SetUp();
      prepare();
      hh->kernel().sched.at_point(step, [this] { hh->request_suspend(); });
      ASSERT_TRUE(hh->run_until([this] { return hh->suspended(); }, seconds(6)));
      EXPECT_FALSE(LineOn()) << "the module is powered during the suspend";
      const bool off_decided = decided && decided();
      hh->run_for(minutes(1));
      Resume();
      if (off_decided) {
        EXPECT_FALSE(LineOn()) << "the resume powers the module the pass switched off";
      }
      RunUntilIdle(seconds(10));
      ASSERT_TRUE(passed());
      EXPECT_FALSE(LineOn() && !PageAllows()) << "the module is powered while the page forbids it";
      Suspend();
      EXPECT_FALSE(LineOn()) << "the module stays powered through the suspend";
      if (HasFailure()) return;
    }
  }
};

TEST_F(WirelessSuspendWindowTest, TheStartupPassThatSwitchesTheModuleOffLeavesItOff) {
  // The monitor waits for its first quiet time-out; the page as another
  // component left it: signature valid, the battery not above critical.
  auto prepare = [this] {
    StartMonitor();
    hh->set_page_field(kPagePageSignature, 4, 0xAAAAAAAA);
    hh->set_page_field(kPageBatteryAboveCritical, 1, 0);
    PowerTheModule();
  };
  // Decided once the pass has read BatteryAboveCritical.
  auto decided = [this] { return !accesses_at(kPageVa + kPageBatteryAboveCritical, false).empty(); };
  SuspendAtEveryStep(prepare, [this] { return hh->gpio().level(66); }, decided);
}

TEST_F(WirelessSuspendWindowTest, TheLowBatterySwitchOffLeavesTheModuleOff) {
  // A battery at 10 % on its own: every refresh finds it low.
  auto prepare = [this] {
    hh->set_battery_soc(10, true);
    StartMonitor();
    PowerTheModule();
    hh->set_page_field(kPageEventFlags, 1, flags() | kEventRefresh);
    SignalBattInt();
  };
  SuspendAtEveryStep(prepare, [this] { return !PageAllows() && MonitorIdle(); });
}

}  // namespace
}  // namespace vh::test
