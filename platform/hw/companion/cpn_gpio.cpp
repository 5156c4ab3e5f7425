/*
 * Keeps what software writes to the companion GPIO registers apart from the bits the board drives,
 * and merges the two on each read through hooks set up in the constructor. A write to an input bit
 * is latched but does not read back. drive_input changes the board's side and can signal the
 * interrupt block.
 */
#include "platform/hw/companion/cpn_gpio.h"

#include <stdexcept>

namespace vh {

CpnGpio::CpnGpio(CpnInterrupts& interrupts) : RegisterBlock("cpn-gpio", kSize), interrupts_(interrupts) {
  declare_inputs(kData, kAcPresentBit | kChargingBit);
  declare_inputs(kCardDetect, kCardDetectBit);
  inputs_[word(kCardDetect)] = kCardDetectBit;  // no card: the line is pulled high
  interrupting_[word(kData)] = kAcPresentBit;
  interrupting_[word(kCardDetect)] = kCardDetectBit;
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
