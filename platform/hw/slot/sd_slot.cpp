#include "platform/hw/slot/sd_slot.h"

namespace vh {

SdSlot::SdSlot(CpnGpio& cpn_gpio) : RegisterBlock("cpn-sdc", kSize), cpn_gpio_(cpn_gpio) {
  decode_accesses_itself();  // stores need the clock (write32)
  // The battery driver prepares the controller for the block driver: whole
  // values in the registers it stores to, the low twelve bits of +0x40 and
  // +0x64. The rest is the block driver's, and holds what the boot loader's
  // card probe left.
  declare_ownership({
      {kControl, ~0u, 0},
      {0x34, 0, 0x00000006u},
      {0x38, ~0u, 0},
      {0x3C, ~0u, 0},
      {0x40, 0x00000FFFu, 0x00FF0000u},
      {0x54, ~0u, 0},
      {0x58, ~0u, 0},
      {0x5C, ~0u, 0},
      {0x64, 0x00000FFFu, 0x00030000u},
      {kRxStatus, 0, 0},
      {kRxData, 0, 0, StoreKind::ReadOnly},
  });
  reg(kRxStatus).on_read = [this](uint32_t latched) {
    uint32_t level = rx_stuck_ ? (rx_stuck_status_ & kRxLevelMask)
                               : static_cast<uint32_t>(rx_.size());
    return (latched & ~kRxLevelMask) | level;
  };
  // The level bits are the FIFO's own; software writes only the others.
  reg(kRxStatus).on_write = [this](uint32_t v) { reg(kRxStatus).value = v & ~kRxLevelMask; };
  reg(kRxData).on_read = [this](uint32_t) {
    ++rx_loads_;
    if (rx_.empty() || !clocked() || !running()) return 0u;
    uint32_t w = rx_.front();
    rx_.pop_front();
    return w;
  };
  reg(kRxData).on_write = [](uint32_t) {};  // the receive side is read-only
}

void SdSlot::write32(uint32_t offset, uint32_t value) {
  if (!clocked()) {
    ++ignored_stores_;
    return;
  }
  RegisterBlock::write32(offset, value);
}

// An unclocked controller ignores the store: nothing changes.
uint32_t SdSlot::foreign_change(uint32_t offset, uint32_t value) const {
  return clocked() ? RegisterBlock::foreign_change(offset, value) : 0;
}

void SdSlot::insert_card() {
  if (card_present_) return;
  card_present_ = true;
  cpn_gpio_.drive_input(CpnGpio::kCardDetect, CpnGpio::kCardDetectBit, false);
}

void SdSlot::remove_card() {
  if (!card_present_) return;
  card_present_ = false;
  cpn_gpio_.drive_input(CpnGpio::kCardDetect, CpnGpio::kCardDetectBit, true);
}

void SdSlot::set_power(bool on) {
  if (on && !powered_) ++power_ups_;
  powered_ = on;
}

void SdSlot::fill_receive_fifo(size_t n, uint32_t word) {
  for (size_t i = 0; i < n && rx_.size() < kRxFifoDepth; ++i) rx_.push_back(word + static_cast<uint32_t>(i));
}

void SdSlot::set_receive_status_stuck(bool stuck, uint32_t status) {
  rx_stuck_ = stuck;
  rx_stuck_status_ = status;
}

}  // namespace vh
