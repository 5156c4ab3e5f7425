// The SD/MMC slot and the companion chip's SD controller that serves it.
//
// The controller is a block of 32-bit registers at 0xA60B0000 that latch what
// software writes, except its receive side: the word at 0x6C is the receive
// FIFO's output (a load takes the oldest word; an empty FIFO reads 0), and bits
// 0-6 of 0x68 show how many words wait there (at most 127). Words are left in
// the FIFO by whatever used the controller last; the world puts them there.
// A faulty controller can have its receive status stuck non-zero, so that no
// number of loads empties it. 0x30 starts (nonzero) and stops (0) the
// controller.
//
// The controller runs from the companion clock block's SD clock (+0x08 bit 5),
// as the PXA25x MMC controller runs from its unit clock: while that clock is
// off the controller ignores every store (its registers keep what they held
// and still read it back). The receive FIFO's read port runs from the
// controller's own clock, which only a started controller has: a stopped or
// unclocked controller gives nothing up — a load of 0x6C reads 0 and the words
// stay, still counted in 0x68. (Choices of this model: the notes say nothing
// of the SD controller.)
//
// The slot's power is switched by processor GPIO 60 (high = on). Its card
// detect switch pulls the companion GPIO input 0x6C bit 12 low while a card is
// in, which asserts the companion GPIO block's interrupt source on each change.
//
// Not modelled (deliberately):
//   - SD or MMC commands, responses and data: only the registers the battery driver prepares, the receive FIFO and the start register
//   - the card's own power-up time and current, and a card removed while powered
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "platform/hw/companion/cpn_gpio.h"
#include "platform/hw/register_block.h"

namespace vh {

class SdSlot : public RegisterBlock {
 public:
  static constexpr uint32_t kKernelVa = 0xA60B0000;
  static constexpr uint32_t kSize = 0x100;
  static constexpr uint32_t kControl = 0x30;
  static constexpr uint32_t kRxStatus = 0x68;
  static constexpr uint32_t kRxData = 0x6C;
  static constexpr uint32_t kRxLevelMask = 0x7F;
  static constexpr size_t kRxFifoDepth = 127;
  static constexpr int kPowerGpio = 60;

  explicit SdSlot(CpnGpio& cpn_gpio);

  void write32(uint32_t offset, uint32_t value) override;
  uint32_t foreign_change(uint32_t offset, uint32_t value) const override;

  // --- The card ---
  void insert_card();
  void remove_card();
  bool card_present() const { return card_present_; }

  // --- Slot power, as GPIO 60 drives it ---
  void set_power(bool on);
  bool powered() const { return powered_; }
  uint64_t power_ups() const { return power_ups_; }

  // --- The controller ---
  // Where the controller's clock comes from (unset: always clocked).
  void set_clock(std::function<bool()> clocked) { clocked_ = std::move(clocked); }
  bool clocked() const { return !clocked_ || clocked_(); }
  bool running() const { return peek(kControl) != 0; }
  // A command to the card goes out through the controller and is answered
  // only when the controller is clocked and started, the slot powered and a
  // card in it: what a block driver's probe of the card needs.
  bool card_answers_command() const { return clocked() && running() && powered_ && card_present_; }
  // Stores that an unclocked controller ignored.
  uint64_t ignored_stores() const { return ignored_stores_; }
  // Leaves `n` words in the receive FIFO (beyond its depth they are lost).
  void fill_receive_fifo(size_t n, uint32_t word = 0xA5A5A5A5u);
  size_t receive_level() const { return rx_.size(); }
  // While stuck, the receive status reads `status` (bits 0-6 non-zero)
  // whatever is loaded from the FIFO.
  void set_receive_status_stuck(bool stuck, uint32_t status = kRxLevelMask);
  uint64_t receive_loads() const { return rx_loads_; }

 private:
  CpnGpio& cpn_gpio_;
  bool card_present_ = false;
  bool powered_ = false;
  uint64_t power_ups_ = 0;
  std::deque<uint32_t> rx_;
  bool rx_stuck_ = false;
  uint32_t rx_stuck_status_ = kRxLevelMask;
  uint64_t rx_loads_ = 0;
  std::function<bool()> clocked_;
  uint64_t ignored_stores_ = 0;
};

}  // namespace vh
