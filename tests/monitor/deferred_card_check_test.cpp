// A card check that waited for device activation runs once activation is
// ready, and then no more: the time-out passes after it leave the slot to
// the requests that come, so a block driver that the power export unloaded
// (the slot's power off) is not loaded again behind its back.
#include "driver/battmgr.h"
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

using DeferredCardCheckTest = MonitorTest;

TEST_F(DeferredCardCheckTest, TheWaitingCheckRunsOnceAndLeavesAPoweredOffSlotAlone) {
  TearDown();
  config.api17_ready = seconds(8);
  SetUp();
  StartMonitor();
  hh->run_to(seconds(2));
  hh->insert_card();  // asked for before activation is ready: the check waits
  hh->run_to(seconds(3));
  ASSERT_EQ(0u, hh->sd_driver_loads());
  hh->run_to(seconds(15));
  ASSERT_EQ(1u, hh->sd_driver_loads()) << "the waiting check loads the card once activation is ready";
  EXPECT_EQ(1, hh->call([] { return SetSDMMCPower(0); }));
  ASSERT_FALSE(hh->sd_driver_loaded());
  hh->run_to(seconds(40));  // five time-out passes
  EXPECT_EQ(1u, hh->sd_driver_loads()) << "no load after the power export switched the slot off";
  EXPECT_FALSE(hh->sd_driver_loaded());
}

}  // namespace
}  // namespace vh::test
