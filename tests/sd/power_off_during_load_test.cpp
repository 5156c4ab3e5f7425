// A power-off of the slot (SetSDMMCPower(0) from the block driver or a
// client) that lands anywhere inside the monitor thread's load of the block
// driver, once that load has begun, leaves the slot off and no driver
// loaded: the load unloads what it loaded. One landing before the load began
// leaves the load to power the slot and keep its driver.
#include <gtest/gtest.h>

#include <memory>

#include "sdslot/sd_activation.h"
#include "driver/battmgr.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

class PowerOffDuringLoadTest : public SdDriverTest {
 protected:
  void SetUp() override {
    SdDriverTest::SetUp();
    LoadDriverAndSettle();
    hh->insert_card();
  }
  void PowerOffAtEveryStepOfTheLoad() {
    auto began = std::make_shared<bool>(false);
    ForEachStep([] { (void)ActivateSdDriver(); },
                [began] {
                  *began = g_Driver.SdLoadInProgress != 0;
                  (void)SetSDMMCPower(0);
                },
                [this, began] {
                  if (*began) {
                    EXPECT_FALSE(slot_power()) << "a power-off during the load left the slot powered";
                    EXPECT_FALSE(hh->sd_driver_loaded()) << "a power-off during the load left its driver";
                  } else {
                    EXPECT_EQ(slot_power(), hh->sd_driver_loaded());
                  }
                });
  }
};

TEST_F(PowerOffDuringLoadTest, PowerOffAfterTheLoadBeganEndsWithTheSlotOff) {
  PowerOffAtEveryStepOfTheLoad();
}

// What the caller of SetSDMMCPower can see of the load's start: the
// controller being prepared for the block driver. A power-off that lands once
// the controller has been started for the load is one the load honours.
TEST_F(PowerOffDuringLoadTest, PowerOffOnceTheControllerIsStartedEndsWithTheSlotOff) {
  auto started = std::make_shared<bool>(false);
  ForEachStep([this] {
                hh->sd_slot().poke(SdSlot::kControl, 0);  // stopped at the last removal
                (void)ActivateSdDriver();
              },
              [this, started] {
                *started = hh->sd_slot().running();
                (void)SetSDMMCPower(0);
              },
              [this, started] {
                if (!*started) return;
                EXPECT_FALSE(slot_power()) << "a power-off while the controller was prepared left the slot powered";
                EXPECT_FALSE(hh->sd_driver_loaded()) << "a power-off while the controller was prepared left its driver";
              });
}

// The same landings under seeded pre-emption, where a thread is also
// pre-empted on its way out of a kernel service (just after the slot's lock
// is released, as a timer interrupt could land there).
class PowerOffDuringPreemptedLoadTest : public PowerOffDuringLoadTest {
 protected:
  void SetUp() override {
    config.preempt_seed = 1;
    PowerOffDuringLoadTest::SetUp();
  }
};

TEST_F(PowerOffDuringPreemptedLoadTest, PowerOffAfterTheLoadBeganEndsWithTheSlotOff) {
  PowerOffAtEveryStepOfTheLoad();
}

}  // namespace
}  // namespace vh::test
