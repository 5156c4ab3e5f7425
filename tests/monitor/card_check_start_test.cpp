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
  // Another component withdraws the card-check request as soon as the thread
  // has stored it, before the first pass looks. Loads the driver.
  void LoadWithTheFirstRequestWithdrawn() {
    Scheduler& sched = hh->kernel().sched;
    auto watch = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> again = watch;  // no cycle: the fixture holds the watch
    *watch = [this, &sched, again] {
      if ((flags() & (kEventCheckCard | kEventRefresh)) == (kEventCheckCard | kEventRefresh)) {
        set_flags(flags() & ~kEventCheckCard);
        return;
      }
      if (auto w = again.lock()) sched.at_point(1, *w);
    };
    withdrawal = watch;
    LoadDriver();
    set_flags(0);
    sched.at_point(1, *watch);
  }
  std::shared_ptr<std::function<void()>> withdrawal;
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

TEST_F(CardCheckStartTest, FirstRequestWithdrawnNoCheckRunsBeforeActivationIsReady) {
  config.api17_ready = hours(1000);
  TearDown();
  SetUp();
  hh->insert_card();
  LoadWithTheFirstRequestWithdrawn();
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

// With the first request withdrawn no card check was asked for, so none waits
// for device activation either: the time-out passes leave the slot alone (no
// driver loaded or unloaded, the SD clock never switched on) until a request
// comes, whenever activation becomes ready.
TEST_F(CardCheckStartTest, WithTheFirstRequestWithdrawnTheTimeOutPassesLeaveTheSlotAlone) {
  struct Case {
    const char* what;
    Nanos activation_ready;
    bool card;
    int32_t page_active;  // as the page held it before the load
  };
  const Case cases[] = {
      {"a card in, activation ready from the start", 0, true, 0},
      {"a card in, activation ready after two time-out passes", seconds(12), true, 0},
      {"an empty slot, the page saying a driver is active", 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config.api17_ready = c.activation_ready;
    TearDown();
    SetUp();
    hh->set_page_field(kPageSdDeviceActive, 4, static_cast<uint32_t>(c.page_active));
    if (c.card) hh->insert_card();
    LoadWithTheFirstRequestWithdrawn();
    RunUntilIdle();
    hh->bus().clear_trace();
    hh->run_to(seconds(31));  // six time-out passes
    EXPECT_FALSE(SdClockSwitchedOn());
    EXPECT_FALSE(SlotPowerTouched());
    EXPECT_EQ(0u, hh->sd_driver_loads());
    EXPECT_EQ(c.page_active, hh->page_int32(kPageSdDeviceActive));
  }
}

}  // namespace
}  // namespace vh::test
