// The companion chip's clock block: four registers that latch what software
// writes. +0x08 holds one clock-enable bit a unit; the SD controller runs from
// bit 5 (sd_slot.h). The PLL set-up at +0x00 and +0x04 is the boot loader's.
//
// Not modelled: the PLL itself (no register here changes a rate), the units
// other than the SD controller stopping without their clock, and what bit 11
// (switched on by the battery driver's monitor thread) clocks.
#pragma once

#include "platform/hw/register_block.h"

namespace vh {

class CpnClock : public RegisterBlock {
 public:
  static constexpr uint32_t kSize = 0x10;
  static constexpr uint32_t kPll = 0x00, kPllDivider = 0x04, kClockEnable = 0x08;
  static constexpr uint32_t kSdClockBit = 1u << 5, kMonitorClockBit = 1u << 11;

  CpnClock() : RegisterBlock("cpn-clock", kSize) {
    // The boot loader's PLL set-up and the clocks of the units other drivers
    // use; the SD controller's clock and bit 11 are off until the battery
    // driver switches them on.
    declare_ownership({
        {kPll, 0, 0x00000A1C},
        {kPllDivider, 0, 0x00000003},
        {kClockEnable, kSdClockBit | kMonitorClockBit, 0x00001043},
        {0x0C, 0, 0x00000000},
    });
  }
};

}  // namespace vh
