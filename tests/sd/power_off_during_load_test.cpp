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
