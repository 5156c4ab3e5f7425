// A power-off of the slot returns at once, however long an unload of the
// block driver by somebody else takes: the slot's lock is never held across
// a DeactivateDevice, neither by the monitor thread's unload of a load that a
// power-off overtook nor by another caller's power-off.
#include <gtest/gtest.h>

#include "driver/battmgr.h"
#include "platform/peers/sd_card_drivers.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

class ExportNeverWaitsForAnUnloadTest : public HandheldTest {
 protected:
  void SetUp() override {
    HandheldTest::SetUp();
    LoadDriver();
    hh->run_to(config.api17_ready + seconds(1));
    hh->kernel().devices.load_time = millis(500);
    hh->kernel().devices.unload_time = millis(500);
  }
  // How long a power-off called now holds its caller.
  Nanos PowerOffTakes() {
    Nanos start = hh->now();
    hh->call([] { return SetSDMMCPower(0); });
    return hh->now() - start;
  }
};

TEST_F(ExportNeverWaitsForAnUnloadTest, WhileTheMonitorUnloadsALoadAPowerOffOvertook) {
  // A block driver that, having found the card, switches the slot off until
  // its first use, through the export, from its initialisation: the load
  // returns with a power-off behind it, and the monitor thread unloads what
  // it loaded.
  SdSlot& slot = hh->sd_slot();
  bool cut = false;
  hh->kernel().devices.add_driver(peers::kSdBlockDriverDll, [&slot, &cut] {
    bool answered = slot.card_answers_command();
    if (answered && !cut) {
      cut = true;
      (void)SetSDMMCPower(0);
    }
    return answered;
  });
  hh->insert_card();
  hh->run_for(millis(700));  // the load has ended; its unload holds the monitor thread
  ASSERT_TRUE(cut);
  ASSERT_EQ(1u, hh->sd_driver_loads());
  ASSERT_FALSE(hh->sd_driver_loaded());
  EXPECT_LE(PowerOffTakes(), millis(10)) << "a power-off waited for the monitor thread's unload";
  hh->run_for(seconds(2));
  EXPECT_FALSE(hh->sd_driver_loaded());
  EXPECT_FALSE(hh->sd_slot().powered());
}

TEST_F(ExportNeverWaitsForAnUnloadTest, WhileAnotherCallersPowerOffUnloads) {
  hh->kernel().devices.load_time = millis(30);
  hh->insert_card();
  ASSERT_TRUE(hh->run_until([this] { return hh->sd_driver_loaded(); }, seconds(2)));
  Nanos second_took = 0;
  ASSERT_TRUE(RunTogether({[] { (void)SetSDMMCPower(0); },
                           [this, &second_took] {
                             Sleep(100);  // the first caller is in its unload by now
                             Nanos start = hh->now();
                             (void)SetSDMMCPower(0);
                             second_took = hh->now() - start;
                           }}));
  EXPECT_LE(second_took, millis(10)) << "a power-off waited for another caller's unload";
  EXPECT_FALSE(hh->sd_driver_loaded());
  EXPECT_FALSE(hh->sd_slot().powered());
}

}  // namespace
}  // namespace vh::test
