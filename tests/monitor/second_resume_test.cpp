// Two suspends before the monitor thread's card check, with the card taken
// out during the second: the power-up entry forgets the reload that the first
// asked for, and the card check finds the card gone: it unloads the driver
// and stops the SD controller.
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

class SecondResumeTest : public MonitorTest {
 protected:
  void SetUp() override {
    config.api17_ready = 0;
    config.preempt_seed = 1;  // a requested suspend lands at the next step
    MonitorTest::SetUp();
  }
};

TEST_F(SecondResumeTest, ACardTakenOutInTheSecondSuspendStopsTheController) {
  hh->insert_card();
  StartMonitor();
  ASSERT_TRUE(hh->sd_driver_loaded());
  Suspend();
  Resume();  // the card is in: a reload is asked for
  Suspend();  // at the first step of the thread's pass, before its card check
  hh->remove_card();
  hh->run_for(seconds(5));
  hh->bus().clear_trace();
  Resume();
  RunUntilIdle(seconds(30));
  EXPECT_FALSE(hh->sd_driver_loaded());
  EXPECT_EQ(hh->page_int32(kPageSdDeviceActive), 0);
  EXPECT_FALSE(accesses_at(static_cast<uint32_t>(g_Driver.SdcStartReg), true).empty())
      << "the SD controller was not stopped";
}

}  // namespace
}  // namespace vh::test
