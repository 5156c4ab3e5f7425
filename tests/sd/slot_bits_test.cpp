// The slot's operations move only their own bits: the SD controller's clock
// (companion clock +0x08, bit 5) and the slot's power (GPIO 60). Every other
// clock enable and every other pin of the bank stays as the system set it.
#include <gtest/gtest.h>

#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "sdslot/sd_activation.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

constexpr uint32_t kClockEnable = Handheld::kCpnPllVa + 0x08;
constexpr uint32_t kGpsr1 = Handheld::kGpioVa + 0x1C, kGpcr1 = Handheld::kGpioVa + 0x28;
constexpr uint32_t kSdClockBit = 0x20, kSlotPowerBit = 1u << 28;

class SlotBitsTest : public SdDriverTest {
 protected:
  // Checks every store the calls made to the clock enables and the level
  // registers of GPIO bank 1.
  void ExpectOnlyOwnBits(uint32_t clock_before) {
    for (const auto& a : ClientTrace()) {
      if (!a.write) continue;
      if (a.kernel_va == kClockEnable) {
        EXPECT_EQ(a.value & ~kSdClockBit, clock_before & ~kSdClockBit) << "another clock moved";
      }
      if (a.kernel_va == kGpsr1 || a.kernel_va == kGpcr1) {
        EXPECT_EQ(kSlotPowerBit, a.value) << "a level store reached another pin";
      }
    }
  }
};

TEST_F(SlotBitsTest, ActivationDeactivationAndThePowerExportTouchOnlyTheirBits) {
  const struct {
    const char* name;
    void (*call)();
  } calls[] = {
      {"Activate", [] { ActivateSdDriver(); }},
      {"Deactivate", [] { DeactivateSdDriver(g_Driver.SdDeviceHandle); }},
      {"PowerOn", [] { SetSDMMCPower(1); }},
      {"PowerOff", [] { SetSDMMCPower(0); }},
  };
  LoadDriverAndSettle();
  hh->insert_card();
  for (uint32_t others : {0x00000000u, 0xFFFFFFDEu}) {
    for (const auto& c : calls) {
      SCOPED_TRACE(testing::Message() << c.name << " with other clocks " << std::hex << others);
      hh->cpn_clock().write32(0x08, others);
      uint32_t before = hh->cpn_clock().read32(0x08);
      hh->bus().set_tracing(true);
      hh->bus().clear_trace();
      hh->call([&c] { c.call(); });
      hh->bus().set_tracing(false);
      ExpectOnlyOwnBits(before);
      EXPECT_EQ(hh->cpn_clock().read32(0x08) & ~kSdClockBit, before & ~kSdClockBit);
    }
  }
}

}  // namespace
}  // namespace vh::test
