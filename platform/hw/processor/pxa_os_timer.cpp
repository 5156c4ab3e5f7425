#include "platform/hw/processor/pxa_os_timer.h"

namespace vh {

PxaOsTimer::PxaOsTimer(const Scheduler& sched) : RegisterBlock("pxa-ostimer", kSize), sched_(sched) {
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
