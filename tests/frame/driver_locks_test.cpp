// The driver's locks under pre-emption: threads that meet in the OS timer's
// first use, in the EventFlags byte and at the SD slot, each run under many
// seeded schedules, as the handheld's kernel may interleave them.
#include <gtest/gtest.h>

#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "driver/event_flags.h"
#include "driver/register_windows.h"
#include "sdslot/sd_activation.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

constexpr int kSchedules = 40;

class DriverLocksTest : public HandheldTest {
 protected:
  void SetUp() override {
    HandheldTest::SetUp();
    LoadDriver();
    hh->run_for(seconds(1));  // the monitor thread's first pass is done
  }
};

TEST_F(DriverLocksTest, TwoClientsAtTheFirstOsTimerDelayMapTheTimerOnce) {
  ForEachSchedule(kSchedules, [&] {
    ASSERT_TRUE(g_Driver.OstFirstUse) << "nothing has used the OS timer yet";
    size_t reservations = hh->kernel().vm.reservation_count();
    ASSERT_TRUE(RunTogether({[] { OstDelay(4); }, [] { OstDelay(4); }}));
    EXPECT_EQ(hh->kernel().vm.reservation_count(), reservations + 1) << "one window for the timer";
  });
}

TEST_F(DriverLocksTest, ComponentsChangingEventFlagsTogetherLoseNoBit) {
  // Bits that no part of the driver uses, so that only these threads touch them.
  constexpr uint8_t kBits[] = {0x08, 0x40, 0x80};
  ForEachSchedule(kSchedules, [&] {
    hh->set_page_field(kPageEventFlags, 1, 0);
    std::vector<std::function<void()>> components;
    for (uint8_t bit : kBits) {
      components.push_back([bit] {
        for (int i = 0; i < 4; ++i) {
          SetEventFlagBits(bit);
          ClearEventFlagBits(bit);
        }
        SetEventFlagBits(bit);
      });
    }
    ASSERT_TRUE(RunTogether(components));
    EXPECT_EQ(hh->page_byte(kPageEventFlags) & 0xC8, 0xC8);
  });
}

class SdSlotLockTest : public HandheldTest {
 protected:
  void SetUp() override {
    config.api17_ready = hours(100000);  // the monitor thread leaves the slot to the test
    HandheldTest::SetUp();
    LoadDriver();
    hh->run_for(seconds(1));
    hh->insert_card();
  }
};

// The monitor thread's card check activates the block driver while another
// component switches the slot off through the export, at every step of the
// activation. Whichever goes first, the slot ends powered with its driver
// loaded, or off with none.
TEST_F(SdSlotLockTest, PowerOffAgainstTheCardCheckLeavesSlotAndDriverAgreeing) {
  ForEachStep([] { ActivateSdDriver(); }, [] { SetSDMMCPower(0); },
              [&] {
                bool powered = hh->gpio().level(SdSlot::kPowerGpio);
                EXPECT_EQ(powered, hh->sd_driver_loaded())
                    << (powered ? "a powered slot without its driver" : "a driver loaded on a slot switched off");
              });
}

}  // namespace
}  // namespace vh::test
