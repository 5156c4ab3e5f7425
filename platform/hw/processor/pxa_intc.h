// The processor's interrupt controller (PXA25x) as the platform's interrupt
// layer uses it. A source is a level (GPIO 0's latched edge, say): pending
// (ICPR, 0x10) while it is asserted, reaching the core (ICIP, 0x00) while its
// bit in the mask register ICMR (0x04, a 1 unmasks) is set. ICLR (0x08) and
// ICFP (0x0C) are latched only: every source goes to IRQ here.
//
// The platform's interrupt layer maps sources to system interrupts. When an
// unmasked source is asserted it masks the source and raises the system
// interrupt; the driver's InterruptDone unmasks it again, so a source still
// asserted then raises it again at once, as a level does. Nothing else
// unmasks a source: at reset every source is masked.
//
// Not modelled (deliberately):
//   - sources other than GPIO 0's edge (their mask bits are latched, none asserts)
//   - FIQ routing (ICLR) and the idle-mask register (ICCR)
//   - priority between sources: each is raised in the order of its bit
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/hw/register_block.h"
#include "platform/kernel/interrupts.h"

namespace vh {

class PxaIntc : public RegisterBlock {
 public:
  static constexpr uint32_t kSize = 0x20;
  static constexpr uint32_t kIcip = 0x00, kIcmr = 0x04, kIclr = 0x08, kIcfp = 0x0C, kIcpr = 0x10;
  static constexpr int kGpio0Source = 8;  // GPIO 0's edge

  explicit PxaIntc(Interrupts& interrupts);

  // Source `bit` is asserted while `asserted` says so, and is system
  // interrupt `sysintr`.
  void connect(int bit, std::function<bool()> asserted, uint32_t sysintr);
  // The source's level may have changed (it is looked at again).
  void source_changed(int bit);
  // InterruptDone: the platform unmasks the system interrupt's source.
  void interrupt_done(uint32_t sysintr);
  bool unmasked(int bit) const { return (peek(kIcmr) >> bit) & 1u; }

 private:
  struct Source {
    std::function<bool()> asserted;
    uint32_t sysintr;
  };
  uint32_t pending() const;
  void deliver();

  Interrupts& interrupts_;
  std::map<int, Source> sources_;
};

}  // namespace vh
