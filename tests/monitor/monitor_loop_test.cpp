// The monitor thread's rhythm: the immediate first iteration, time-out passes
// after 5 quiet seconds, event passes on "BATTINT", the one-time start-up
// actions, and how the thread ends.
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kCpnClockVa = Handheld::kCpnPllVa + 0x08;
constexpr uint32_t kGpsr2Va = Handheld::kGpioVa + 0x20;
constexpr uint32_t kWirelessVa = Handheld::kCpnGpioVa + CpnGpio::kWireless;
constexpr uint32_t kSdClockBit = 0x20;

using MonitorLoopTest = MonitorTest;

// The thread's own start-up sets what its first iteration looks at, whatever
// the stack held before: the forced card check comes, and only once.
TEST_F(MonitorLoopTest, TheFirstIterationsCardCheckDoesNotDependOnWhatTheStackHeld) {
  for (uint32_t word : {0u, 1u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << "stack word " << word);
    TearDown();
    config.stack_word = word;
    SetUp();
    hh->set_page_field(kPageSdDeviceActive, 4, 1);
    StartMonitor();
    ASSERT_LT(hh->now(), seconds(5)) << "device activation must not be ready yet";
    auto clock = accesses_at(kCpnClockVa, true);
    ASSERT_EQ(clock.size(), 3u);
    EXPECT_TRUE(clock[1].value & kSdClockBit) << "the forced card check";
    EXPECT_FALSE(clock[2].value & kSdClockBit);
  }
}

TEST_F(MonitorLoopTest, FirstIterationRunsAnEventPassAtOnce) {
  // The slot is empty while the page says a driver is loaded: a card check
  // shows itself by switching the SD clock on and off again.
  hh->set_page_field(kPageSdDeviceActive, 4, 1);
  StartMonitor();
  ASSERT_LT(hh->now(), seconds(5)) << "device activation must not be ready yet";

  EXPECT_EQ(interrupt_dones(), 1u);
  EXPECT_EQ(refresh_starts().size(), 1u);
  EXPECT_EQ(flags(), kEventCheckCard | kEventRefresh) << "bits 0 and 1 stored, the refresh ended";
  EXPECT_FALSE(hh->gpio().level(66)) << "CompleteStartup waits for the first time-out";
  EXPECT_EQ(g_Driver.FirstPass, 1);

  auto clock = accesses_at(kCpnClockVa, true);
  ASSERT_EQ(clock.size(), 3u);
  EXPECT_TRUE(clock[0].value & 0x800) << "bit 11 switched on at the thread's start";
  EXPECT_TRUE(clock[1].value & kSdClockBit) << "the forced card check";
  EXPECT_FALSE(clock[2].value & kSdClockBit);
  EXPECT_EQ(hh->page_int32(kPageSdDeviceActive), 1) << "no unload without an activation of its own";

  for (const char16_t* name : {u"Event4SelfPulsed", u"EventOptionPackPlug", u"ExtendCriticalEvent",
                               u"EventPowerOn", u"EventForCDMA", u"ActiveEvent",
                               u"ExtendedBatteryRemoved", u"ExtendedBatteryNormal"}) {
    ASSERT_NE(event(name), nullptr);
    EXPECT_EQ(event(name)->open_handles, 1) << std::string(name, name + 1);
  }

  // Before device activation is ready, later event passes leave the slot alone.
  SignalBattInt();
  RunUntilIdle();
  ASSERT_LT(hh->now(), seconds(5));
  EXPECT_EQ(interrupt_dones(), 2u);
  EXPECT_EQ(accesses_at(kCpnClockVa, true).size(), 3u);
  // Once it is ready they look again, on every such pass.
  hh->run_to(seconds(5) + millis(1));
  RunUntilIdle();
  Nanos ready = hh->now();
  SignalBattInt();
  RunUntilIdle();
  EXPECT_EQ(accesses_at(kCpnClockVa, true, ready).size(), 2u);
}

TEST_F(MonitorLoopTest, TimeOutPassesFollowFiveQuietSeconds) {
  StartMonitor();
  hh->run_for(seconds(31));
  auto starts = refresh_starts();
  ASSERT_GE(starts.size(), 6u) << "the first iteration and a time-out every 5 s and a pass";
  // Each wait starts after the pass before it and lasts 5 s: the quiet gaps
  // between the driver's accesses are the whole waits.
  std::vector<Nanos> gaps;
  Nanos last = -1;
  for (const auto& a : hh->bus().trace()) {
    if (a.thread == 0) continue;
    if (last >= 0 && a.t - last > seconds(1)) gaps.push_back(a.t - last);
    last = a.t;
  }
  ASSERT_EQ(gaps.size(), starts.size() - (MonitorIdle() ? 1 : 2));
  for (Nanos g : gaps) {
    EXPECT_GE(g, seconds(5));
    EXPECT_LT(g, seconds(5) + millis(1));
  }
  EXPECT_EQ(interrupt_dones(), 1u) << "time-out passes acknowledge nothing";
  EXPECT_TRUE(hh->gpio().level(66));
  EXPECT_EQ(g_Driver.FirstPass, 0);
  size_t gpio66_sets = 0;
  for (const auto& a : accesses_at(kGpsr2Va, true)) gpio66_sets += (a.value & 0x4) ? 1 : 0;
  EXPECT_EQ(gpio66_sets, 1u) << "CompleteStartup runs once";
}

TEST_F(MonitorLoopTest, CompleteStartupWaitsForTheFirstQuietGap) {
  StartMonitor();
  for (int i = 1; i <= 10; ++i) hh->kernel().sched.at(seconds(2 * i), [this] { SignalBattInt(); });
  hh->run_to(seconds(24));
  EXPECT_FALSE(hh->gpio().level(66));
  EXPECT_EQ(interrupt_dones(), 11u);
  ASSERT_TRUE(hh->run_until([this] { return hh->gpio().level(66); }, seconds(5)));
  EXPECT_GE(hh->now(), seconds(25)) << "5 s after the last event pass ended";
}

struct StartupCase {
  const char* name;
  uint32_t signature;
  int32_t wireless_enable;
  uint8_t above_critical;
  bool line_before;
  int line_write;  // -1 no write, 0 a write switching it off, 1 switching it on
  bool enable_cleared;
};

class CompleteStartupTest : public MonitorTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(CompleteStartupTest, WirelessLine) {
  const StartupCase& c = GetParam();
  // Set after the first iteration, whose refresh may rewrite them, and before
  // the first time-out.
  StartMonitor();
  hh->set_page_field(kPagePageSignature, 4, c.signature);
  hh->set_page_field(kPageWirelessPowerEnable, 4, static_cast<uint32_t>(c.wireless_enable));
  hh->set_page_field(kPageBatteryAboveCritical, 1, c.above_critical);
  hh->cpn_gpio().poke(CpnGpio::kWireless, c.line_before ? 0x8 : 0);
  ASSERT_TRUE(hh->run_until([this] { return hh->gpio().level(66); }, seconds(6)));
  RunUntilIdle();

  // What CompleteStartup did: between GPIO 66 going high and the refresh that
  // follows it in the same pass.
  Nanos from = 0;
  for (const auto& a : accesses_at(kGpsr2Va, true)) {
    if (a.value & 0x4) from = a.t;
  }
  ASSERT_GT(from, 0) << "GPIO 66 was raised";
  Nanos to = refresh_starts(from).at(0);
  std::vector<BusAccess> line, enable;
  for (const auto& a : hh->bus().trace()) {
    if (a.t < from || a.t > to || !a.write) continue;
    if (a.kernel_va == kWirelessVa) line.push_back(a);
    if (a.kernel_va >= kPageVa + kPageWirelessPowerEnable &&
        a.kernel_va < kPageVa + kPageWirelessPowerEnable + 4) {
      enable.push_back(a);
    }
  }
  if (c.line_write < 0) {
    EXPECT_TRUE(line.empty());
  } else {
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ((line[0].value & 0x8) != 0, c.line_write == 1);
  }
  if (c.enable_cleared) {
    ASSERT_EQ(enable.size(), 4u);
    for (const auto& a : enable) EXPECT_EQ(a.value, 0u);
  } else {
    EXPECT_TRUE(enable.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompleteStartupTest,
    ::testing::Values(
        StartupCase{"AboveCriticalSwitchesOn", 0xAAAAAAAA, 1, 1, false, 1, false},
        StartupCase{"NotAboveCriticalSwitchesOffAndForbids", 0xAAAAAAAA, 1, 0, true, 0, true},
        StartupCase{"NotEnabledLeavesTheLine", 0xAAAAAAAA, 0, 0, true, -1, false},
        StartupCase{"InvalidSignatureLeavesTheLine", 0x12345678, 1, 0, true, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct InputCase {
  const char* name;
  uint32_t offset, bit;
  bool level;
};

class HardwarePassTest : public MonitorTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(HardwarePassTest, InputChangeRaisesAnEventPass) {
  const InputCase& c = GetParam();
  StartMonitor();
  hh->kernel().sched.at(seconds(1), [&] { hh->cpn_gpio().drive_input(c.offset, c.bit, c.level); });
  hh->run_to(seconds(2));
  EXPECT_EQ(interrupt_dones(), 2u);
  EXPECT_EQ(refresh_starts().size(), 2u);
  EXPECT_TRUE(hh->kernel().interrupts.enabled(kSysIntrBattery)) << "re-enabled by InterruptDone";
  // A second change is delivered as well.
  hh->kernel().sched.at(seconds(3), [&] { hh->cpn_gpio().drive_input(c.offset, c.bit, !c.level); });
  hh->run_to(seconds(4));
  EXPECT_EQ(interrupt_dones(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HardwarePassTest,
    ::testing::Values(InputCase{"ExternalPower", CpnGpio::kData, CpnGpio::kAcPresentBit, true},
                      InputCase{"CardDetect", CpnGpio::kCardDetect, CpnGpio::kCardDetectBit, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorLoopTest, UnloadStopsTheThreadBeforeAnyPass) {
  StartMonitor();
  hh->run_for(seconds(7));
  uint64_t dones = interrupt_dones();
  size_t refreshes = refresh_starts().size();
  hh->unload_driver();
  EXPECT_TRUE(hh->kernel().sched.live_threads().empty());
  EXPECT_EQ(interrupt_dones(), dones);
  EXPECT_EQ(refresh_starts().size(), refreshes);
}

TEST_F(MonitorLoopTest, AbandonedWaitEndsTheThreadAndOtherResultsAreSkipped) {
  StartMonitor();
  // The thread is waiting; the injected results answer its following waits.
  hh->kernel().objects.inject_wait_result(WAIT_FAILED);
  SignalBattInt();
  RunUntilIdle();
  EXPECT_EQ(interrupt_dones(), 2u) << "one pass for the signal";
  EXPECT_EQ(refresh_starts().size(), 2u) << "none for the failed wait that followed it";
  hh->run_for(seconds(5) + millis(1));
  RunUntilIdle();
  EXPECT_EQ(refresh_starts().size(), 3u) << "the thread went on to wait";
  ASSERT_FALSE(hh->kernel().sched.live_threads().empty());

  hh->kernel().objects.inject_wait_result(WAIT_ABANDONED);
  SignalBattInt();
  hh->run_for(seconds(6));
  EXPECT_TRUE(hh->kernel().sched.live_threads().empty());
  EXPECT_EQ(interrupt_dones(), 3u);
  EXPECT_EQ(refresh_starts().size(), 4u);
}

}  // namespace
}  // namespace vh::test
