// The processor's SSP port alone on the bus with the option pack attached:
// the pins 23-27 handed to the port and the pack holding 0x66 at 0x05, so
// that a test can drive the port's registers itself.
#pragma once

#include <gtest/gtest.h>

#include "platform/handheld.h"

namespace vh {

class SspWithPackTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSsp = Handheld::kSspVa, kGpio = Handheld::kGpioVa;
  static constexpr uint32_t kGpdr0 = 0x0C, kGafr0U = 0x58;
  static constexpr uint32_t kSspPinFunctions = 0x5A8000, kSspOutputs = 0x03800000;
  static constexpr uint32_t kRne = 1u << 3, kBsy = 1u << 4, kRor = 1u << 7;

  Handheld hh;
  PxaSsp& ssp = hh.ssp();

  void SetUp() override {
    hh.bus().write32(kGpio + kGafr0U, kSspPinFunctions);
    hh.bus().write32(kGpio + kGpdr0, kSspOutputs);
    hh.option_pack().attach();
    hh.option_pack().load_memory(0x05, {0x66});
  }
  void Store(uint8_t b) { hh.bus().write32(kSsp + PxaSsp::kSsdr, b); }
  uint32_t Load() { return hh.bus().read32(kSsp + PxaSsp::kSsdr); }
  uint32_t Read(uint32_t offset) { return hh.bus().read32(kSsp + offset); }
};

}  // namespace vh
