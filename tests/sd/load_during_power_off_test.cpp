// A load of the block driver (the monitor thread's, finding the card without
// a driver) that starts at any step of a client's power-off of the slot: whatever the order, the handheld ends
// consistent. The slot is powered exactly when a driver is loaded, that one
// driver is the one "HDEVICE" names, and a later power-off finds and unloads
// it. A load that starts while the power-off holds the slot waits for it, and
// then keeps its driver.
#include <gtest/gtest.h>

#include <memory>

#include "driver/battmgr.h"
#include "sdslot/sd_activation.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

class LoadDuringPowerOffTest : public SdDriverTest {
 protected:
  void SetUp() override {
    SdDriverTest::SetUp();
    LoadDriverAndSettle();
    hh->insert_card();
    hh->kernel().devices.load_time = load_time;
  }
  void LoadAtEveryStepOfThePowerOff() {
    auto inside = std::make_shared<bool>(false);
    ForEachStep([] { (void)SetSDMMCPower(0); },
                [inside] {
                  *inside = g_Driver.SdSlotLock != 0;
                  (void)ActivateSdDriver();
                },
                [this, inside] {
                  const auto& loaded = devices().loaded();
                  if (*inside) {
                    EXPECT_EQ(1u, loaded.size()) << "a load that waited for the power-off lost its driver";
                  }
                  ASSERT_LE(loaded.size(), 1u) << "two block drivers loaded";
                  EXPECT_EQ(!loaded.empty(), slot_power()) << "the slot's power and its driver disagree";
                  if (!loaded.empty()) {
                    EXPECT_EQ(std::optional<uint32_t>(loaded.begin()->first),
                              registry().dword(kSdKey, u"HDEVICE"))
                        << "the loaded driver is not the one HDEVICE names";
                  }
                  (void)hh->call([] { return SetSDMMCPower(0); });
                  EXPECT_FALSE(hh->sd_driver_loaded()) << "a later power-off cannot find the driver";
                  EXPECT_FALSE(slot_power());
                });
  }
  Nanos load_time = millis(30);
};

// The block driver's initialisation takes no time: the load runs through to
// recording its handle while the power-off it interrupted is still inside.
class InstantLoadDuringPowerOffTest : public LoadDuringPowerOffTest {
 protected:
  void SetUp() override {
    load_time = 0;
    LoadDuringPowerOffTest::SetUp();
  }
};

TEST_F(LoadDuringPowerOffTest, EndsWithTheSlotAndItsDriverAgreeing) { LoadAtEveryStepOfThePowerOff(); }

TEST_F(InstantLoadDuringPowerOffTest, EndsWithTheSlotAndItsDriverAgreeing) {
  LoadAtEveryStepOfThePowerOff();
}

}  // namespace
}  // namespace vh::test
