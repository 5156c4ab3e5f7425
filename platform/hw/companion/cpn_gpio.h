// The companion chip's GPIO block: registers that latch what software writes,
// except the input bits that the board drives — external power (0x08 bit 15),
// the charger's still-charging signal (0x08 bit 13) and the SD card detect
// (0x6C bit 12, low while a card is in). A change of external power or of card
// detect asserts the block's interrupt source in the companion interrupt block.
//
// Not modelled (deliberately):
//   - the meaning of the registers beyond the inputs listed above: every other bit is a latch
//   - interrupts of any input but external power and card detect
//   - a latch driving a line the world sees, but lines 17 and 18 (the option pack's, read by the pack)
#pragma once

#include <cstdint>
#include <functional>
#include <array>
#include <vector>

#include "platform/hw/companion/cpn_interrupts.h"
#include "platform/hw/register_block.h"

namespace vh {

class CpnGpio : public RegisterBlock {
 public:
  static constexpr uint32_t kSize = 0x7C;
  static constexpr uint32_t kData = 0x08;
  static constexpr uint32_t kWireless = 0x14;
  static constexpr uint32_t kCardDetect = 0x6C;
  static constexpr uint32_t kAcPresentBit = 1u << 15;
  static constexpr uint32_t kChargingBit = 1u << 13;
  static constexpr uint32_t kCardDetectBit = 1u << 12;
  static constexpr int kInterruptSource = 24;

  explicit CpnGpio(CpnInterrupts& interrupts);

  // The board drives an input bit.
  void drive_input(uint32_t offset, uint32_t bit, bool high);
  // Inline: the handheld looks at external power at every scheduling point.
  bool input(uint32_t offset, uint32_t bit) const { return (inputs_[word(offset)] & bit) != 0; }
  uint32_t foreign_change(uint32_t offset, uint32_t value) const override;
  // Called after software changes a latch: (offset, old value, new value).
  std::vector<std::function<void(uint32_t, uint32_t, uint32_t)>> on_latch_change;

 private:
  void declare_inputs(uint32_t offset, uint32_t bits);
  CpnInterrupts& interrupts_;
  // Per register word, indexed by offset / 4.
  using Words = std::array<uint32_t, kSize / 4>;
  static size_t word(uint32_t offset) {
    if (offset % 4 != 0 || offset >= kSize) [[unlikely]] no_such_register();
    return offset / 4;
  }
  [[noreturn]] static void no_such_register();
  Words input_mask_{};
  Words inputs_{};
  Words interrupting_{};  // input bits whose change interrupts
};

}  // namespace vh
