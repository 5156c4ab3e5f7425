// Register windows: mapping one, mapping all with the unwind, and the OS-timer
// delay with its first-use mapping.
#include <gtest/gtest.h>

#include "driver/driver_state.h"
#include "driver/register_windows.h"
#include "platform/handheld.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

using Call = VirtualMemory::Call;

class RegisterWindowTest : public HandheldTest {
 protected:
  void SetUp() override {
    HandheldTest::SetUp();
    ResetDriverStateForLoad();
  }
  const std::vector<Call>& vm_calls() { return hh->kernel().vm.calls(); }
};

TEST_F(RegisterWindowTest, UnalignedAddressReservesAnExtraPageAndPointsInsideIt) {
  HwAddr window = hh->call([] { return MapRegisterWindow(64, "SDC", 0xA60B0030); });
  ASSERT_EQ(vm_calls().size(), 2u);
  EXPECT_EQ(vm_calls()[0].kind, Call::Reserve);
  EXPECT_EQ(vm_calls()[0].size, 4096u + 64u);
  EXPECT_EQ(vm_calls()[1].kind, Call::Bind);
  EXPECT_EQ(vm_calls()[1].kernel_va, 0xA60B0000u);
  EXPECT_EQ(vm_calls()[1].size, 4096u + 64u);
  EXPECT_EQ(window, vm_calls()[0].address + 0x30);
  EXPECT_EQ(hh->kernel().vm.translate(window), 0xA60B0030u);
}

TEST_F(RegisterWindowTest, AlignedAddressReservesExactlyTheSizeAndPointsAtTheBase) {
  HwAddr window = hh->call([] { return MapRegisterWindow(108, "BAT: GPIO", 0xB4E00000); });
  ASSERT_EQ(vm_calls().size(), 2u);
  EXPECT_EQ(vm_calls()[0].size, 108u);
  EXPECT_EQ(vm_calls()[1].kernel_va, 0xB4E00000u);
  EXPECT_EQ(window, vm_calls()[0].address);
}

TEST_F(RegisterWindowTest, FailedBindingLeavesNoReservationBehind) {
  hh->kernel().faults.fail_binding_to(0xB4E00000);
  EXPECT_EQ(hh->call([] { return MapRegisterWindow(108, "BAT: GPIO", 0xB4E00000); }), 0u);
  EXPECT_EQ(hh->kernel().vm.reservation_count(), 0u);
}

HwAddr DriverState::*const kAllWindows[] = {
    &DriverState::SspRegs,    &DriverState::CpnStatusRegs, &DriverState::Page,
    &DriverState::GpioRegs,   &DriverState::CpnIntRegs,    &DriverState::CpnPllRegs,
    &DriverState::CpnGpioRegs, &DriverState::SdcStartReg,  &DriverState::CpnGpioRegs2};

// Each window of MapAllWindows, by the kernel address it binds to, and how many
// reservations exist when its step fails.
struct WindowFailure {
  const char* window;
  uint32_t kernel_va;
  size_t reservations_made_before;
};

const WindowFailure kBindingFailures[] = {
    {"SSP", 0xB5000000, 0},          {"companion status", 0xA60D0000, 1},
    {"shared page", 0xAFFFE000, 2},  {"GPIO", 0xB4E00000, 3},
    {"companion interrupts", 0xA6030000, 4}, {"companion clock", 0xA6050000, 5},
    {"companion GPIO", 0xA60C0000, 6},
};

TEST_F(RegisterWindowTest, AFailedBindingReleasesEveryEarlierWindowAndClearsEveryPointer) {
  for (const WindowFailure& f : kBindingFailures) {
    SCOPED_TRACE(f.window);
    hh.reset();
    hh = std::make_unique<Handheld>();
    ResetDriverStateForLoad();
    hh->kernel().faults.fail_binding_to(f.kernel_va);
    EXPECT_EQ(hh->call([] { return MapAllWindows(); }), 0);
    for (auto field : kAllWindows) EXPECT_EQ(g_Driver.*field, 0u);
    EXPECT_EQ(hh->kernel().vm.reservation_count(), 0u);
    size_t released = 0;
    for (const Call& c : vm_calls()) released += c.kind == Call::Release && c.ok;
    // Steps 1-3 reserve before binding, so the failing step's own reservation
    // is released too (by the unwind, or by MapRegisterWindow itself).
    EXPECT_EQ(released, f.reservations_made_before + 1);
  }
}

TEST_F(RegisterWindowTest, AFailedFirstReservationReleasesNothing) {
  hh->kernel().faults.fail_nth(Service::VirtualAlloc, 1);
  EXPECT_EQ(hh->call([] { return MapAllWindows(); }), 0);
  for (auto field : kAllWindows) EXPECT_EQ(g_Driver.*field, 0u);
  for (const Call& c : vm_calls()) EXPECT_NE(c.kind, Call::Release);
}

TEST_F(RegisterWindowTest, AFailedLastReservationReleasesAllEightEarlierWindows) {
  hh->kernel().faults.fail_nth(Service::VirtualAlloc, 8);  // the second companion GPIO window
  EXPECT_EQ(hh->call([] { return MapAllWindows(); }), 0);
  for (auto field : kAllWindows) EXPECT_EQ(g_Driver.*field, 0u);
  EXPECT_EQ(hh->kernel().vm.reservation_count(), 0u);
  EXPECT_EQ(hh->kernel().vm.releases(), 7u);  // SdcStartReg is no reservation
}

TEST_F(RegisterWindowTest, AllWindowsLandOnTheirBlocks) {
  ASSERT_EQ(hh->call([] { return MapAllWindows(); }), 1);
  const std::pair<HwAddr DriverState::*, uint32_t> expected[] = {
      {&DriverState::SspRegs, 0xB5000000},      {&DriverState::CpnStatusRegs, 0xA60D0000},
      {&DriverState::Page, 0xAFFFE000},         {&DriverState::GpioRegs, 0xB4E00000},
      {&DriverState::CpnIntRegs, 0xA6030000},   {&DriverState::CpnPllRegs, 0xA6050000},
      {&DriverState::CpnGpioRegs, 0xA60C0000},  {&DriverState::CpnGpioRegs2, 0xA60C0000}};
  for (auto [field, va] : expected) EXPECT_EQ(hh->kernel().vm.translate(g_Driver.*field), va);
  EXPECT_EQ(g_Driver.SdcStartReg, 0xA60B0030u);
  EXPECT_NE(g_Driver.CpnGpioRegs, g_Driver.CpnGpioRegs2);
}

// --- OstDelay ---

constexpr Nanos kTick = kNanosPerSecond / PxaOsTimer::kHz;  // about 271 ns

class OstDelayTest : public RegisterWindowTest {
 protected:
  // Device time that one OstDelay(units) takes, counted on its client thread.
  Nanos Delay(int32_t units) {
    return hh->call([this, units] {
      Nanos start = hh->now();
      OstDelay(units);
      return hh->now() - start;
    });
  }
  size_t OstBindings() {
    size_t n = 0;
    for (const Call& c : vm_calls()) n += c.kind == Call::Bind && c.ok && c.kernel_va == 0xB4A00000;
    return n;
  }
};

TEST_F(OstDelayTest, ZeroUnitsWaitsForTheCounterToMovePastItsStart) {
  Nanos took = Delay(0);
  EXPECT_GE(took, kTick / 2);
  EXPECT_LE(took, 2 * kTick + 10 * Bus::kAccessCost);
}

TEST_F(OstDelayTest, WaitsFourTicksAUnit) {
  Delay(0);  // map the window first
  Nanos took = Delay(100);
  EXPECT_GE(took, 400 * kTick);
  EXPECT_LE(took, 402 * kTick);
}

TEST_F(OstDelayTest, AWaitAcrossTheCounterWrapLastsUntilTheCounterPassesTheWrappedEnd) {
  Delay(0);
  Nanos took = hh->call([this] {
    hh->os_timer().set_count(0xFFFFFFF0u);  // end = 0x18 after the wrap
    Nanos start = hh->now();
    OstDelay(10);
    return hh->now() - start;
  });
  // 0x10 ticks to the wrap, then up to 0x19: 41 ticks, never the 0 an
  // unsigned comparison without the wrap step would give.
  EXPECT_GE(took, 41 * kTick - Bus::kAccessCost);
  EXPECT_LE(took, 43 * kTick);
  EXPECT_LT(hh->os_timer().count(), 0x30u);
}

// Start values at the top of the count: the end lands exactly on 0xFFFFFFFF,
// just past the wrap, or on the wrap itself. Each wait ends after its 4 x units
// ticks; a test that hangs fails on the call's limit instead.
TEST_F(OstDelayTest, EveryStartValueEndsTheWaitAfterItsTicks) {
  Delay(0);
  const struct {
    uint32_t start;
    int32_t units;
  } cases[] = {{0xFFFFFFFFu - 40u, 10}, {0xFFFFFFFFu - 400u, 100}, {0xFFFFFFFFu - 4u, 1},
               {0xFFFFFFFFu, 0},        {0xFFFFFFFFu - 39u, 10},   {0xFFFFFFFFu - 41u, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    Nanos took = hh->call(
        [this, c] {
          hh->os_timer().set_count(c.start);
          Nanos start = hh->now();
          OstDelay(c.units);
          return hh->now() - start;
        },
        millis(10));
    EXPECT_GE(took, (4 * c.units + 1) * kTick - Bus::kAccessCost);
    EXPECT_LE(took, (4 * c.units + 3) * kTick);
  }
}

TEST_F(OstDelayTest, WithoutATimerWindowReturnsAtOnceAndTriesAgainNextTime) {
  hh->kernel().faults.fail_binding_to(0xB4A00000);
  EXPECT_LT(Delay(100), 10 * Bus::kAccessCost);
  EXPECT_EQ(g_Driver.OstFirstUse, 1);
  EXPECT_LT(Delay(100), 10 * Bus::kAccessCost);
  hh->kernel().faults.allow_binding_to(0xB4A00000);
  EXPECT_GE(Delay(100), 400 * kTick);
  EXPECT_EQ(g_Driver.OstFirstUse, 0);
  EXPECT_EQ(OstBindings(), 1u);
}

TEST_F(OstDelayTest, TwoClientsArrivingTogetherMapTheTimerOnce) {
  int done = 0;
  for (int i = 0; i < 2; ++i) {
    hh->kernel().sched.spawn("client", [&done] {
      OstDelay(5);
      ++done;
    });
  }
  ASSERT_TRUE(hh->run_until([&] { return done == 2; }, seconds(1)));
  EXPECT_EQ(OstBindings(), 1u);
  EXPECT_EQ(hh->kernel().vm.reservation_count(), 1u);
}

}  // namespace
}  // namespace vh::test
