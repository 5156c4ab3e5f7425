#include "platform/hw/companion/cpn_gpio.h"

namespace vh {

CpnGpio::CpnGpio(CpnInterrupts& interrupts) : RegisterBlock("cpn-gpio", kSize), interrupts_(interrupts) {
  declare_inputs(kData, kAcPresentBit | kChargingBit);
  declare_inputs(kCardDetect, kCardDetectBit);
  inputs_[kCardDetect] = kCardDetectBit;  // no card: the line is pulled high
  interrupting_[kData] = kAcPresentBit;
  interrupting_[kCardDetect] = kCardDetectBit;
  for (uint32_t off = 0; off < kSize; off += 4) {
    reg(off).on_write = [this, off](uint32_t v) {
      uint32_t old = reg(off).value;
      reg(off).value = v;
      if (old != v) {
        for (auto& f : on_latch_change) f(off, old, v);
      }
    };
  }
}

void CpnGpio::declare_inputs(uint32_t offset, uint32_t bits) {
  input_mask_[offset] |= bits;
  reg(offset).on_read = [this, offset](uint32_t latched) {
    uint32_t mask = input_mask_[offset];
    return (latched & ~mask) | (inputs_[offset] & mask);
  };
}

void CpnGpio::drive_input(uint32_t offset, uint32_t bit, bool high) {
  uint32_t before = inputs_[offset];
  inputs_[offset] = high ? (before | bit) : (before & ~bit);
  if (before != inputs_[offset] && (interrupting_[offset] & bit)) {
    interrupts_.assert_source(kInterruptSource);
  }
}

bool CpnGpio::input(uint32_t offset, uint32_t bit) const {
  auto it = inputs_.find(offset);
  return it != inputs_.end() && (it->second & bit);
}

}  // namespace vh
