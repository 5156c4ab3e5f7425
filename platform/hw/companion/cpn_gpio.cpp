#include "platform/hw/companion/cpn_gpio.h"

#include <stdexcept>

namespace vh {

CpnGpio::CpnGpio(CpnInterrupts& interrupts) : RegisterBlock("cpn-gpio", kSize), interrupts_(interrupts) {
  declare_inputs(kData, kAcPresentBit | kChargingBit);
  declare_inputs(kCardDetect, kCardDetectBit);
  inputs_[word(kCardDetect)] = kCardDetectBit;  // no card: the line is pulled high
  interrupting_[word(kData)] = kAcPresentBit;
  interrupting_[word(kCardDetect)] = kCardDetectBit;
  // The battery driver's bits, and what the boot loader and the platform's
  // other drivers leave in the rest. +0x04 is the driver's whole: it stores
  // a whole value there.
  declare_ownership({
      {0x00, 0xCC000000u, 0x01000A03u},
      {0x04, 0xFFFFFFFFu, 0x00000000u},
      {kData, (1u << 17) | (1u << 18), 0x00000105u},
      {0x0C, 1u << 15, 0x00000041u},
      {0x10, 0xFFF00000u, 0x00050013u},
      {kWireless, 1u << 3, 0x00000120u},
      {0x18, 0, 0x00000400u},
      {0x48, 0x66000000u, 0x00003000u},
      {0x4C, 0x0000000Fu, 0x00000300u},
      {0x68, 0xFFFF0000u, 0x00000C0Cu},
      {kCardDetect, 0, 0x00000002u},
      {0x70, (1u << 7) | (1u << 8), 0x00000011u},
  });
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

// A store to an input bit's latch changes no line.
uint32_t CpnGpio::foreign_change(uint32_t offset, uint32_t value) const {
  const uint32_t inputs = offset % 4 == 0 && offset < kSize ? input_mask_[offset / 4] : 0;
  return RegisterBlock::foreign_change(offset, value) & ~inputs;
}

void CpnGpio::no_such_register() { throw std::out_of_range("no such companion GPIO register"); }

void CpnGpio::declare_inputs(uint32_t offset, uint32_t bits) {
  const size_t w = word(offset);
  input_mask_[w] |= bits;
  reg(offset).on_read = [this, w](uint32_t latched) {
    uint32_t mask = input_mask_[w];
    return (latched & ~mask) | (inputs_[w] & mask);
  };
}

void CpnGpio::drive_input(uint32_t offset, uint32_t bit, bool high) {
  const size_t w = word(offset);
  uint32_t before = inputs_[w];
  inputs_[w] = high ? (before | bit) : (before & ~bit);
  // Repeating a level is silent, and so is the charging bit, which is not in interrupting_.
  if (before != inputs_[w] && (interrupting_[w] & bit)) {
    interrupts_.assert_source(kInterruptSource);
  }
}

}  // namespace vh
