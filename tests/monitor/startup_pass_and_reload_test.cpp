// The monitor thread's first pass keeps quiet about a low battery that it
// finds at once (the wireless module's users hear of it from the next pass on);
// and a card found in the slot after a resume has its driver unloaded with
// the SD clock on, the clock switched off after it, and on again for the
// driver that is loaded afresh.
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kSdClockRegister = Handheld::kCpnPllVa + 0x08, kSdClockBit = 0x20;

using StartupPassTest = MonitorTest;

TEST_F(StartupPassTest, TheFirstPassKeepsQuietAboutALowBattery) {
  // The percentage the page holds from before the load is a low one.
  hh->set_page_field(kPageBatteryPercent, 4, 10);
  hh->set_page_field(kPageWirelessBatteryOk, 1, 1);
  StartMonitor();
  EXPECT_EQ(sets(u"WlessBattOnEvent"), 0u);
  EXPECT_EQ(hh->page_byte(kPageWirelessBatteryOk), 1);
}

class ReloadAfterResumeTest : public MonitorTest {
 protected:
  void SetUp() override {
    config.api17_ready = 0;
    MonitorTest::SetUp();
  }
};

TEST_F(ReloadAfterResumeTest, TheOldDriverGoesWithTheClockOnAndTheNewComesWithItOnAgain) {
  hh->insert_card();
  StartMonitor();
  ASSERT_TRUE(hh->sd_driver_loaded());
  const uint64_t loads = hh->sd_driver_loads();
  Suspend();
  hh->run_for(seconds(10));
  hh->bus().clear_trace();
  Resume();
  RunUntilIdle(seconds(30));
  std::vector<bool> clock;
  for (const auto& a : accesses_at(kSdClockRegister, true)) clock.push_back((a.value & kSdClockBit) != 0);
  ASSERT_GE(clock.size(), 3u);
  clock.resize(3);  // later card checks find the driver loaded and keep the clock on
  EXPECT_EQ(clock, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(hh->sd_driver_loaded());
  EXPECT_EQ(hh->sd_driver_loads(), loads + 1);
}

}  // namespace
}  // namespace vh::test
