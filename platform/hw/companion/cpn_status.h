// The companion chip's status block: registers that latch what is put in
// them. The option pack's signals show in +0x04 (bits 4 and 5 the pack's
// state lines, bit 6 set while the extended battery is out); the world sets
// them. The battery driver only reads the block.
//
// Not modelled: which of the other bits are status inputs and which latches
// (a store to the block is foreign here whatever it holds), and any signal of
// the pack reaching these bits by itself.
#pragma once

#include "platform/hw/register_block.h"

namespace vh {

class CpnStatus : public RegisterBlock {
 public:
  static constexpr uint32_t kSize = 0x80;
  static constexpr uint32_t kPackSignals = 0x04;

  CpnStatus() : RegisterBlock("cpn-status", kSize) {
    // Bits 0 and 1 of +0x04 are set by the chip's other units at boot; the
    // pack's bits 4 to 6 are clear without a pack.
    declare_ownership({{0x00, 0, 0x00000000}, {kPackSignals, 0, 0x00000003}});
  }
};

}  // namespace vh
