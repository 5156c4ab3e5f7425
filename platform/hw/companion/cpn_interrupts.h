// The companion chip's interrupt block: one bit per source. A source that
// asserts latches its bit in the status registers at 0x00 and 0x10 (each
// written with 1s to acknowledge) and, while its bit in the mask register at
// 0x08 is clear, reaches the processor. The platform's interrupt handler
// routes some sources to system interrupts and acknowledges them there. A
// level source (the 1-Wire master's line) stays latched while it is active.
//
// Not modelled (deliberately):
//   - edge or level settings, priorities and the chip's own interrupt output pin
//   - sources of the chip's other units (their bits latch only what the world asserts)
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/hw/register_block.h"
#include "platform/kernel/interrupts.h"

namespace vh {

class CpnInterrupts : public RegisterBlock {
 public:
  static constexpr uint32_t kSize = 0x14;
  static constexpr uint32_t kStatus = 0x00, kMask = 0x08, kRawStatus = 0x10;
  // The sources the battery driver acknowledges, masks and unmasks.
  static constexpr uint32_t kDriverSources = (1u << 5) | (1u << 7) | (1u << 13);

  explicit CpnInterrupts(Interrupts& interrupts);

  // Source `n` of the chip signals (an edge, or the end of an operation).
  void assert_source(int n);
  // A level source: latched while `active`, and latched again when it is
  // acknowledged while still active.
  void set_level(int n, bool active);
  bool level(int n) const { return (levels_ >> n) & 1u; }
  // Called when a level source's line changes (after the change): where a
  // probe on the chip's interrupt inputs sees it.
  std::vector<std::function<void(int source, bool active)>> on_level_change;
  // The platform's routing: source `n` raises system interrupt `sysintr`.
  void route(int n, uint32_t sysintr) { routes_[n] = sysintr; }
  bool masked(int n) const { return (peek(kMask) >> n) & 1u; }
  uint32_t status() const { return peek(kStatus); }

 private:
  void deliver_pending();
  // After an acknowledge: a level source still active latches again. Usually
  // none is (the 1-Wire line is quiet while its interrupts are off).
  void relatch_levels() {
    if (levels_ != 0) [[unlikely]] latch_levels();
  }
  [[gnu::noinline]] void latch_levels();
  Interrupts& interrupts_;
  // The registers, which never move.
  Register& status_ = reg(kStatus);
  Register& mask_ = reg(kMask);
  Register& raw_status_ = reg(kRawStatus);
  uint32_t levels_ = 0;  // level sources now active
  std::map<int, uint32_t> routes_;
};

}  // namespace vh
