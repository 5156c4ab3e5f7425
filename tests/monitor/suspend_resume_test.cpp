// The power entry points, as the power manager calls them: what the lines, the
// companion interrupt block, the page and the events show at suspend, right
// after the resume, and after the monitor thread's first pass.
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kGpio = Handheld::kGpioVa, kCpnInt = Handheld::kCpnIntVa,
                   kCpnGpio = Handheld::kCpnGpioVa;
constexpr uint32_t kWirelessLine = 0x8;

using SuspendResumeTest = MonitorTest;

std::vector<BusAccess> WritesDuring(const Bus& bus, Nanos from, Nanos to) {
  std::vector<BusAccess> out;
  for (const auto& a : bus.trace()) {
    if (a.write && a.t >= from && a.t <= to) out.push_back(a);
  }
  return out;
}

TEST_F(SuspendResumeTest, PowerDownParksTheLinesInOrder) {
  StartMonitor();
  hh->set_page_field(kPageWirelessPowerEnable, 4, 1);
  hh->set_page_field(kPagePackControlFlag, 1, 1);
  hh->cpn_gpio().poke(CpnGpio::kWireless, kWirelessLine);
  int gpio27_function = hh->gpio().alternate_function(27);
  uint8_t flags_before = flags();
  hh->run_for(millis(1));
  Nanos from = hh->now();
  Suspend();

  struct Step {
    uint32_t va;
    uint32_t set, clear;  // bits the written value must show set / clear
  };
  const Step expected[] = {
      {kCpnGpio + 0x14, 0, kWirelessLine},   // wireless power off
      {kCpnInt + 0x08, 0x2000, 0},           // source 13 masked
      {kGpio + 0x1C, 0x400, 0},              // GPIO 42 high
      {kGpio + 0x10, 0x400, 0},              // GPIO 42 an output
      {kGpio + 0x64, 0, 0x00300000},         // GPIO 74's function field
      {kCpnInt + 0x08, 0x20, 0},             // source 5 masked
      {kGpio + 0x24, 0, 0x07800000},         // no clear for GPIO 23-26
      {kGpio + 0x18, 0x07800000, 0},         // GPIO 23-26 high
      {kGpio + 0x0C, 0x07800000, 0},         // GPIO 23-26 outputs
      {kGpio + 0x58, 0, 0x003FC000},         // GPIO 23-26 plain GPIOs
      {kCpnGpio + 0x04, 0x5A, ~0x5Au},       // a store of 0x5A
      {kCpnGpio + 0x08, 0x20000, 0},         // line 17 set
      {kCpnGpio + 0x08, 0, 0x40000},         // line 18 cleared
      {kPageVa + kPagePackControlFlag, 0, 0xFF},
  };
  auto writes = WritesDuring(hh->bus(), from, hh->now());
  ASSERT_EQ(writes.size(), std::size(expected)) << "EventFlags is not written without a refresh";
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].kernel_va, expected[i].va) << "write " << i;
    EXPECT_EQ(writes[i].value & expected[i].set, expected[i].set) << "write " << i;
    EXPECT_EQ(writes[i].value & expected[i].clear, 0u) << "write " << i;
  }

  // What a peer sees while the system sleeps.
  for (int pin = 23; pin <= 26; ++pin) {
    EXPECT_TRUE(hh->gpio().is_output(pin) && hh->gpio().level(pin)) << pin;
    EXPECT_EQ(hh->gpio().alternate_function(pin), 0) << pin;
  }
  EXPECT_EQ(hh->gpio().alternate_function(27), gpio27_function);
  EXPECT_TRUE(hh->gpio().is_output(42) && hh->gpio().level(42));
  EXPECT_EQ(hh->gpio().alternate_function(74), 0);
  EXPECT_TRUE(hh->cpn_interrupts().masked(13));
  EXPECT_TRUE(hh->cpn_interrupts().masked(5));
  EXPECT_EQ(hh->page_byte(kPagePackControlFlag), 0);
  EXPECT_EQ(flags(), flags_before);
  EXPECT_EQ(hh->suspend_count(), 1u);
}

TEST_F(SuspendResumeTest, SuspendDuringARefreshMarksItAndTheNextRefreshClearsTheMark) {
  StartMonitor();
  // The page says a refresh is running, as it does while the thread stands
  // inside one.
  set_flags(flags() | kEventRefreshRunning);
  Suspend();
  EXPECT_EQ(flags(), kEventCheckCard | kEventRefresh | kEventRefreshRunning | kEventSuspendedInRefresh);

  hh->run_for(seconds(1));
  Nanos resumed = hh->now();
  Resume();
  EXPECT_EQ(flags() & 0x07, 0x07) << "card check, refresh and pack dispatch asked for";
  RunUntilIdle();
  EXPECT_EQ(flags() & (kEventRefreshRunning | kEventSuspendedInRefresh), 0);
  // The refresh after the resume marks itself running before it clears the mark.
  std::vector<uint32_t> values;
  for (const auto& a : accesses_at(kPageVa + kPageEventFlags, true, resumed)) values.push_back(a.value);
  ASSERT_GE(values.size(), 4u);
  EXPECT_EQ(values[0] & 0x07, 0x07u) << "the power-up entry's OR 7";
  EXPECT_EQ(values[1] & 0x30, 0x30u) << "bit 4 set, bit 5 still set";
  EXPECT_EQ(values[2] & 0x30, 0x10u) << "then bit 5 cleared";
}

TEST_F(SuspendResumeTest, ResumeRestoresTheBlocksAndWakesTheThread) {
  StartMonitor();
  hh->set_page_field(kPagePackEventCode, 1, 9);
  g_Driver.ResyncFilters = 0;
  uint64_t dones = interrupt_dones();
  uint64_t sets36 = hh->kernel().interrupts.software_sets(kSysIntrBattery);
  Suspend();
  hh->run_for(minutes(10));
  Nanos from = hh->now();
  Resume();

  EXPECT_EQ(g_Driver.ResyncFilters, 1);
  EXPECT_FALSE(hh->cpn_interrupts().masked(13));
  EXPECT_FALSE(hh->cpn_interrupts().masked(5));
  // Sources 13 and 5 are acknowledged by stores before they are unmasked.
  auto acks = accesses_at(kCpnInt + 0x00, true, from);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].value, 0x2000u);
  EXPECT_EQ(acks[1].value, 0x20u);
  EXPECT_EQ(accesses_at(kCpnInt + 0x10, true, from).size(), 2u);
  for (int pin = 23; pin <= 25; ++pin) EXPECT_EQ(hh->gpio().alternate_function(pin), 2) << pin;
  EXPECT_EQ(hh->gpio().alternate_function(26), 1);
  EXPECT_EQ(hh->page_byte(kPagePackEventCode), 0);
  EXPECT_EQ(pulses(u"EventPowerOn"), 1u);
  EXPECT_EQ(flags() & 0x07, 0x07);
  EXPECT_EQ(hh->kernel().interrupts.software_sets(kSysIntrBattery), sets36 + 1);
  EXPECT_EQ(interrupt_dones(), dones) << "no thread has run yet";

  // The thread's pass after the resume announces the pack (code 0 now).
  RunUntilIdle();
  EXPECT_GE(interrupt_dones(), dones + 1);
  EXPECT_GE(pulses(u"EventOptionPackPlug"), 1u);
  EXPECT_GE(sets(u"ActiveEvent"), 1u);
}

TEST_F(SuspendResumeTest, EveryResumePulsesEventPowerOnOnce) {
  StartMonitor();
  for (uint64_t cycle = 1; cycle <= 3; ++cycle) {
    Suspend();
    hh->run_for(seconds(30));
    Resume();
    EXPECT_EQ(pulses(u"EventPowerOn"), cycle);
    RunUntilIdle();
  }
  EXPECT_EQ(hh->suspend_count(), 3u);
}

struct SlotCase {
  const char* name;
  bool card;
  int32_t sd_active;
  bool slot_power;
  int32_t reload_pending;
};

class ResumeSlotTest : public MonitorTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(ResumeSlotTest, SlotPowerAndReloadFollowTheCard) {
  const SlotCase& c = GetParam();
  StartMonitor();
  hh->set_page_field(kPageSdDeviceActive, 4, static_cast<uint32_t>(c.sd_active));
  Suspend();
  // The card goes in (or stays out) while the system sleeps.
  if (c.card) hh->cpn_gpio().drive_input(CpnGpio::kCardDetect, CpnGpio::kCardDetectBit, false);
  hh->run_for(seconds(20));
  Resume();
  EXPECT_EQ(hh->gpio().level(60), c.slot_power);
  EXPECT_TRUE(hh->gpio().is_output(60));
  EXPECT_EQ(hh->gpio().alternate_function(60), 0);
  EXPECT_EQ(g_Driver.SdReloadPending, c.reload_pending);
  RunUntilIdle(seconds(30));
  EXPECT_EQ(g_Driver.SdReloadPending, 0) << "taken by the card check of the next event pass";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResumeSlotTest,
    ::testing::Values(SlotCase{"CardAndDriverLoaded", true, 1, true, 1},
                      SlotCase{"CardWithoutDriver", true, 0, true, 0},
                      SlotCase{"NoCardDriverLoaded", false, 1, false, 0},
                      SlotCase{"NoCardNoDriver", false, 0, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SuspendResumeTest, WakeSignalRequestIsPassedOnOnce) {
  Handle wake_event = hh->kernel().objects.create_event(u"WakeSignal28", false, false);
  hh->kernel().interrupts.bind_platform_event(28, wake_event);
  StartMonitor();
  const Event* e = hh->kernel().objects.event_of(wake_event);

  Suspend();
  Resume();
  EXPECT_EQ(e->sets, 0u) << "no request, no signal";

  hh->set_page_field(kPageWakeSignalRequest, 1, 0x5A);
  Suspend();
  Resume();
  EXPECT_EQ(e->sets, 1u);
  EXPECT_EQ(hh->page_byte(kPageWakeSignalRequest), 0);
}

struct WirelessCase {
  const char* name;
  int32_t enable;
  uint8_t battery_ok;
  bool before, asleep, after;
};

class WirelessLineTest : public MonitorTest, public ::testing::WithParamInterface<WirelessCase> {};

TEST_P(WirelessLineTest, FollowsEnableAndBatteryOk) {
  const WirelessCase& c = GetParam();
  StartMonitor();
  hh->set_page_field(kPageWirelessPowerEnable, 4, static_cast<uint32_t>(c.enable));
  hh->set_page_field(kPageWirelessBatteryOk, 1, c.battery_ok);
  hh->cpn_gpio().poke(CpnGpio::kWireless, c.before ? kWirelessLine : 0);
  Suspend();
  EXPECT_EQ((hh->cpn_gpio().peek(CpnGpio::kWireless) & kWirelessLine) != 0, c.asleep);
  Resume();
  EXPECT_EQ((hh->cpn_gpio().peek(CpnGpio::kWireless) & kWirelessLine) != 0, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WirelessLineTest,
    ::testing::Values(WirelessCase{"AllowedAndBatteryOk", 1, 1, true, false, true},
                      WirelessCase{"AllowedAndBatteryOkWasOff", 1, 1, false, false, true},
                      WirelessCase{"AllowedBatteryNotOk", 1, 0, true, false, false},
                      WirelessCase{"NotAllowedLeftOn", 0, 1, true, true, true},
                      WirelessCase{"NotAllowedLeftOff", 0, 1, false, false, false},
                      WirelessCase{"NotAllowedBatteryNotOk", 0, 0, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

// A suspend that lands while the thread stands inside a refresh (between two
// 1-Wire byte exchanges of the gauge).
class SuspendInsideRefreshTest : public MonitorTest {
 protected:
  // Looks every millisecond of device time, in kernel context, for a refresh
  // in progress, and asks for a suspend there.
  void SuspendInsideTheNextRefresh(Nanos until) {
    probe_ = [this, until] {
      if (flags() & kEventRefreshRunning) {
        hh->request_suspend();
      } else if (hh->now() < until) {
        hh->kernel().sched.at(hh->now() + millis(1), probe_);
      }
    };
    hh->kernel().sched.at(hh->now() + millis(1), probe_);
    hh->run_until([this] { return hh->suspended(); }, until - hh->now());
  }
  std::vector<BusAccess> percent_writes(Nanos from, Nanos to) const {
    std::vector<BusAccess> out;
    for (const auto& a : hh->bus().trace()) {
      if (a.write && a.t >= from && a.t <= to && a.kernel_va >= kPageVa + kPageBatteryPercent &&
          a.kernel_va < kPageVa + kPageBatteryPercent + 4) {
        out.push_back(a);
      }
    }
    return out;
  }
  Nanos first_refresh_end(Nanos from) const {
    for (const auto& a : accesses_at(kPageVa + kPageEventFlags, true, from)) {
      if (!(a.value & kEventRefreshRunning)) return a.t;
    }
    return -1;
  }
  std::function<void()> probe_;
};

TEST_F(SuspendInsideRefreshTest, TheInterruptedRefreshPublishesNothingAndTheNextOneDoes) {
  StartMonitor();
  if (percent_writes(0, hh->now()).empty()) {
    GTEST_SKIP() << "a refresh publishes no percentage in this build (no power-source evaluation)";
  }
  SuspendInsideTheNextRefresh(hh->now() + seconds(12));
  if (!hh->suspended()) {
    GTEST_SKIP() << "no refresh stood still between two accesses in this build (no gauge)";
  }
  Nanos suspended_at = hh->now();
  EXPECT_EQ(flags() & (kEventRefreshRunning | kEventSuspendedInRefresh),
            kEventRefreshRunning | kEventSuspendedInRefresh);
  hh->run_for(minutes(2));
  Resume();
  Nanos resumed_at = hh->now();
  RunUntilIdle(seconds(10));

  // The stopped refresh goes on after the resume and ends without publishing.
  Nanos interrupted_end = first_refresh_end(resumed_at);
  ASSERT_GT(interrupted_end, 0);
  EXPECT_TRUE(percent_writes(suspended_at, interrupted_end).empty());
  // The event pass that the resume asked for refreshes afresh and publishes.
  auto starts = refresh_starts(resumed_at);
  ASSERT_FALSE(starts.empty());
  Nanos next_end = first_refresh_end(starts[0]);
  EXPECT_FALSE(percent_writes(starts[0], next_end).empty());
  EXPECT_EQ(flags() & (kEventRefreshRunning | kEventSuspendedInRefresh), 0);
}

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

// The first time-out pass decides the module's power once; a resume after
// it switches the line on again as the page allows, as every resume does.
TEST_F(SuspendResumeTest, AResumeAfterTheStartUpDecisionSwitchesTheLineOn) {
  hh->set_battery_soc(60, true);
  hh->set_page_field(kPagePageSignature, 4, kPageSignatureValid);
  hh->set_page_field(kPageWirelessPowerEnable, 4, 1);
  StartMonitor();
  // Another component allows the module once the first pass has found the
  // battery above its cut-off.
  ASSERT_EQ(hh->page_byte(kPageBatteryAboveCritical), 1);
  hh->set_page_field(kPageWirelessPowerEnable, 4, 1);
  hh->run_for(seconds(6));
  RunUntilIdle();
  ASSERT_NE(hh->cpn_gpio().peek(CpnGpio::kWireless) & kWirelessLine, 0u) << "the start-up decision";
  ASSERT_EQ(hh->page_int32(kPageWirelessPowerEnable), 1);
  hh->set_page_field(kPageWirelessBatteryOk, 1, 1);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(testing::Message() << "suspend " << round);
    Suspend();
    EXPECT_EQ(hh->cpn_gpio().peek(CpnGpio::kWireless) & kWirelessLine, 0u);
    hh->run_for(seconds(1));
    Resume();
    EXPECT_NE(hh->cpn_gpio().peek(CpnGpio::kWireless) & kWirelessLine, 0u);
    RunUntilIdle();
  }
}

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

// Every suspend masks companion sources 5 and 13, also the ones after a
// resume that unmasked them, and every resume unmasks both.
TEST_F(SuspendResumeTest, EverySuspendMasksSources5And13AndEveryResumeUnmasksThem) {
  StartMonitor();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(testing::Message() << "suspend " << round);
    Suspend();
    EXPECT_TRUE(hh->cpn_interrupts().masked(5));
    EXPECT_TRUE(hh->cpn_interrupts().masked(13));
    hh->run_for(seconds(1));
    Resume();
    EXPECT_FALSE(hh->cpn_interrupts().masked(5));
    EXPECT_FALSE(hh->cpn_interrupts().masked(13));
    RunUntilIdle();
  }
}

}  // namespace
}  // namespace vh::test
