// The card check at the monitor thread's start: it unloads no driver that it
// never loaded (a page that says a driver is active, from before the load, and
// an empty slot: the slot's power is not touched); and when another component
// has cleared the card-check request before the first pass, no card check
// runs before device activation is ready.
#include <memory>

#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kGpcr1 = Handheld::kGpioVa + 0x28, kSlotPowerBit = 0x10000000;
constexpr uint32_t kSdClockRegister = Handheld::kCpnPllVa + 0x08, kSdClockBit = 0x20;

class CardCheckStartTest : public MonitorTest {
 protected:
  bool SlotPowerTouched() const {
    for (const auto& a : hh->bus().trace()) {
      if (a.write && a.kernel_va == kGpcr1 && (a.value & kSlotPowerBit)) return true;
    }
    return false;
  }
  bool SdClockSwitchedOn() const {
    for (const auto& a : hh->bus().trace()) {
      if (a.write && a.kernel_va == kSdClockRegister && (a.value & kSdClockBit)) return true;
    }
    return false;
  }
};

TEST_F(CardCheckStartTest, ADriverActiveFromBeforeTheLoadIsNotUnloaded) {
  config.api17_ready = 0;
  TearDown();
  SetUp();
  hh->set_page_field(kPageSdDeviceActive, 4, 1);
  LoadDriver();
  hh->bus().clear_trace();  // initialisation switched the slot off; the thread is yet to run
  RunUntilIdle();
  EXPECT_FALSE(SlotPowerTouched());
  EXPECT_EQ(hh->page_int32(kPageSdDeviceActive), 1);
}

TEST_F(CardCheckStartTest, WithTheFirstRequestWithdrawnNoCheckRunsBeforeActivationIsReady) {
  config.api17_ready = hours(1000);
  TearDown();
  SetUp();
  hh->insert_card();
  // Another component withdraws the card-check request as soon as the thread
  // has stored it, before the first pass looks.
  Scheduler& sched = hh->kernel().sched;
  auto watch = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> again = watch;  // no cycle: the test holds the watch
  *watch = [this, &sched, again] {
    if ((flags() & (kEventCheckCard | kEventRefresh)) == (kEventCheckCard | kEventRefresh)) {
      set_flags(flags() & ~kEventCheckCard);
      return;
    }
    if (auto w = again.lock()) sched.at_point(1, *w);
  };
  LoadDriver();
  set_flags(0);
  sched.at_point(1, *watch);
  RunUntilIdle();
  ASSERT_FALSE(SdClockSwitchedOn()) << "the first pass ran no card check";
  hh->bus().clear_trace();
  // Later the card check is asked for, while device activation is still not there.
  set_flags(flags() | kEventCheckCard);
  SignalBattInt();
  RunUntilIdle();
  EXPECT_FALSE(SdClockSwitchedOn());
  EXPECT_FALSE(hh->sd_driver_loaded());
}

}  // namespace
}  // namespace vh::test
