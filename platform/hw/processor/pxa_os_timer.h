// The processor's OS timer: OSCR counts up at 3.6864 MHz from the virtual
// clock and wraps at 32 bits; writing it sets the count from then on. The
// match, status and enable registers are plain latches here.
//
// Not modelled (deliberately):
//   - match interrupts and the watchdog (OSMR, OSSR, OIER and OWER are latches only)
//   - the count stopping in the processor's sleep mode (the virtual clock's time is the count's)
#pragma once

#include "platform/hw/register_block.h"
#include "platform/kernel/scheduler.h"

namespace vh {

class PxaOsTimer : public RegisterBlock {
 public:
  static constexpr uint32_t kSize = 0x20;
  static constexpr uint32_t kOscr = 0x10;
  static constexpr int64_t kHz = 3686400;

  explicit PxaOsTimer(const Scheduler& sched);
  uint32_t count() const;
  void set_count(uint32_t value);

 private:
  uint64_t ticks() const;
  const Scheduler& sched_;
  uint32_t offset_ = 0;  // count minus ticks since power-on
};

}  // namespace vh
