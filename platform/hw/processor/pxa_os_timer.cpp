#include "platform/hw/processor/pxa_os_timer.h"

namespace vh {

PxaOsTimer::PxaOsTimer(const Scheduler& sched) : RegisterBlock("pxa-ostimer", kSize), sched_(sched) {
  // The kernel's tick runs on match register 0; the battery driver only
  // reads the count.
  declare_ownership({
      {0x00, 0, 0x00123400u},
      {0x04, 0, 0}, {0x08, 0, 0}, {0x0C, 0, 0},
      {kOscr, 0, 0, StoreKind::Action},
      {0x14, 0, 0, StoreKind::WriteOneToClear},
      {0x18, 0, 0},
      {0x1C, 0, 0x00000001u},
  });
  reg(kOscr).on_read = [this](uint32_t) { return count(); };
  reg(kOscr).on_write = [this](uint32_t v) { set_count(v); };
}

// Whole seconds and the rest apart: now * kHz overflows 64 bits after about 41
// minutes, and a 128-bit product exists only on 64-bit hosts.
uint64_t PxaOsTimer::ticks() const {
  const Nanos now = sched_.now();
  const Nanos whole = now / kNanosPerSecond, rest = now % kNanosPerSecond;
  return static_cast<uint64_t>(whole * kHz + rest * kHz / kNanosPerSecond);
}

uint32_t PxaOsTimer::count() const { return static_cast<uint32_t>(ticks()) + offset_; }

void PxaOsTimer::set_count(uint32_t value) { offset_ = value - static_cast<uint32_t>(ticks()); }

}  // namespace vh
