// A loaded handheld on which the monitor thread leaves the slot alone (device
// activation never becomes ready after its first pass), so that tests call the
// slot's operations themselves on client threads.
#pragma once

#include <string>

#include "platform/kernel/wide_text.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {

inline const std::u16string kSdKey = u"Drivers\\sdmmc";

class SdDriverTest : public HandheldTest {
 protected:
  void SetUp() override {
    config.api17_ready = hours(100000);
    HandheldTest::SetUp();
  }
  // Loads the driver and lets the monitor thread's first pass go by.
  void LoadDriverAndSettle() {
    LoadDriver();
    hh->run_for(seconds(1));
  }
  Registry& registry() { return hh->kernel().registry; }
  const DeviceManager& devices() { return hh->kernel().devices; }
  bool slot_power() { return hh->gpio().level(SdSlot::kPowerGpio); }
  // What the device manager has loaded under this handle, if anything.
  bool loaded(HANDLE h) { return devices().find(from_handle(h)) != nullptr; }
};

}  // namespace vh::test
