// The virtual handheld's power manager: when a suspend is taken, what stays
// frozen, what goes on while the system sleeps, and what wakes it.
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

using PowerManagerTest = MonitorTest;

TEST_F(PowerManagerTest, PowerOffKeySuspendsWhereTheCallerNextBlocks) {
  StartMonitor();
  uint64_t dones_before = interrupt_dones();
  RecordPowerStates();
  Nanos wake_at = hh->now() + minutes(1);
  hh->kernel().sched.at(wake_at, [this] { hh->press_power_button(); });

  bool pending_in_call = false, suspended_in_call = true;
  Nanos blocked_at = 0, ran_again_at = 0;
  hh->call([&] {
    SetEvent(g_Driver.BattIntEvent);  // the monitor thread is ready to run
    keybd_event(VK_OFF, 0, KEYEVENTF_SILENT, 0);
    pending_in_call = hh->power().suspend_pending();
    suspended_in_call = hh->suspended();
    blocked_at = hh->now();
    Sleep(10);
    ran_again_at = hh->now();
  });

  EXPECT_TRUE(pending_in_call);
  EXPECT_FALSE(suspended_in_call) << "the caller runs on until it blocks";
  // Taken at the caller's next scheduling point; the power-down entry's own
  // register accesses are all the time that passes.
  ASSERT_EQ(suspends.size(), 1u);
  EXPECT_GE(suspends[0].t, blocked_at);
  EXPECT_LT(suspends[0].t, blocked_at + micros(10));
  EXPECT_EQ(suspends[0].interrupt_dones, dones_before) << "no other driver thread ran in between";
  EXPECT_GE(ran_again_at, wake_at) << "the caller's sleep ran out while it was frozen";
  RunUntilIdle();
  EXPECT_GE(interrupt_dones(), dones_before + 1) << "the monitor thread ran after the wake";
  EXPECT_EQ(hh->suspend_count(), 1u);
}

TEST_F(PowerManagerTest, RequestsWhileSuspendingOrSuspendedAreIgnored) {
  StartMonitor();
  hh->request_suspend();
  hh->press_power_button();  // a suspend is pending: the press does nothing
  ASSERT_TRUE(hh->run_until([this] { return hh->suspended(); }, millis(1)));
  EXPECT_EQ(hh->suspend_count(), 1u);

  hh->request_suspend();
  hh->kernel().sched.at(hh->now() + seconds(1), [] { keybd_event(VK_OFF, 0, KEYEVENTF_SILENT, 0); });
  hh->run_for(seconds(2));
  EXPECT_TRUE(hh->suspended());
  EXPECT_EQ(hh->power().ignored_requests(), 2u);

  Resume();
  hh->run_for(seconds(1));
  EXPECT_FALSE(hh->suspended()) << "an ignored request is not remembered for after the wake";
  EXPECT_EQ(hh->suspend_count(), 1u);
  EXPECT_EQ(hh->power().resume_count(), 1u);

  // Only the power-off key going down suspends.
  keybd_event(VK_OFF, 0, KEYEVENTF_SILENT | 0x2 /* key up */, 0);
  keybd_event(0x41, 0, 0, 0);
  EXPECT_FALSE(hh->power().suspend_pending());
}

TEST_F(PowerManagerTest, DeviceTimePassesWhileThreadsStayFrozen) {
  StartMonitor();
  hh->run_for(seconds(2));
  RunUntilIdle();
  Suspend();
  Nanos t0 = hh->now();
  size_t accesses = hh->bus().trace().size();
  uint32_t oscr = hh->os_timer().count();
  uint64_t dones = interrupt_dones();
  hh->run_for(hours(1));

  EXPECT_EQ(hh->now(), t0 + hours(1));
  EXPECT_EQ(hh->bus().trace().size(), accesses) << "no driver thread touched the hardware";
  EXPECT_EQ(hh->power().suspended_time(), hours(1));
  EXPECT_EQ(hh->os_timer().count() - oscr, static_cast<uint32_t>(3600LL * PxaOsTimer::kHz))
      << "the OS timer keeps counting";

  // The thread's 5-second wait does not run out while suspended: after the
  // wake it runs only the event pass that the resume asked for.
  Resume();
  RunUntilIdle();
  EXPECT_EQ(refresh_starts(t0).size(), 1u);
  EXPECT_EQ(interrupt_dones(), dones + 1);
}

struct WakeCase {
  const char* name;
  bool enabled;
  bool power_at_suspend;
  bool plug_in_callback;  // else from the controller, between two runs
  bool wakes;
};

class WakeOnExternalPowerTest : public MonitorTest, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(WakeOnExternalPowerTest, PluggingInWakesIfEnabled) {
  const WakeCase& c = GetParam();
  hh->enable_wake_on_external_power(c.enabled);
  hh->cpn_gpio().drive_input(CpnGpio::kData, CpnGpio::kAcPresentBit, c.power_at_suspend);
  StartMonitor();
  RecordPowerStates();
  Suspend();
  Nanos plug_at = hh->now() + seconds(30);
  auto plug = [this] { hh->cpn_gpio().drive_input(CpnGpio::kData, CpnGpio::kAcPresentBit, true); };
  if (c.plug_in_callback) {
    hh->kernel().sched.at(plug_at, plug);
    hh->run_to(plug_at + seconds(30));
  } else {
    hh->run_to(plug_at);
    plug();
    hh->run_for(seconds(30));
  }
  EXPECT_EQ(hh->suspended(), !c.wakes);
  if (c.wakes) {
    ASSERT_EQ(resumes.size(), 1u);
    EXPECT_EQ(resumes[0].t, plug_at);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WakeOnExternalPowerTest,
    ::testing::Values(WakeCase{"EnabledWorldEvent", true, false, true, true},
                      WakeCase{"EnabledPluggedBetweenRuns", true, false, false, true},
                      WakeCase{"Disabled", false, false, true, false},
                      WakeCase{"AlreadyPluggedIn", true, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PowerManagerTest, UnloadWhileSuspendedWakesTheSystemFirst) {
  StartMonitor();
  Suspend();
  hh->unload_driver();
  EXPECT_FALSE(hh->suspended());
  EXPECT_EQ(hh->power().resume_count(), 1u);
  EXPECT_TRUE(hh->kernel().sched.live_threads().empty());
}

}  // namespace
}  // namespace vh::test
