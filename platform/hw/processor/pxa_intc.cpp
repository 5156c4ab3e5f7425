#include "platform/hw/processor/pxa_intc.h"

namespace vh {

PxaIntc::PxaIntc(Interrupts& interrupts) : RegisterBlock("pxa-intc", kSize), interrupts_(interrupts) {
  reg(kIcpr).on_read = [this](uint32_t) { return pending(); };
  reg(kIcpr).on_write = [](uint32_t) {};  // read-only
  reg(kIcip).on_read = [this](uint32_t) { return pending() & peek(kIcmr); };
  reg(kIcip).on_write = [](uint32_t) {};
  // The battery driver masks GPIO 0's edge (the power button) before a
  // forced suspend; the other drivers' sources (GPIO 2-84, the FFUART, OS
  // timer match 0) are unmasked by them at boot.
  declare_ownership({
      {kIcip, 0, 0, StoreKind::ReadOnly},
      {kIcmr, 1u << kGpio0Source, 0x04400400u},
      {kIclr, 0, 0},
      {kIcfp, 0, 0, StoreKind::ReadOnly},
      {kIcpr, 0, 0, StoreKind::ReadOnly},
  });
  reg(kIcmr).on_write = [this](uint32_t v) {
    reg(kIcmr).value = v;
    deliver();  // a source unmasked while asserted fires now
  };
}

void PxaIntc::connect(int bit, std::function<bool()> asserted, uint32_t sysintr) {
  sources_[bit] = Source{std::move(asserted), sysintr};
}

uint32_t PxaIntc::pending() const {
  uint32_t p = 0;
  for (const auto& [bit, source] : sources_) {
    if (source.asserted()) p |= 1u << bit;
  }
  return p;
}

void PxaIntc::source_changed(int) { deliver(); }

void PxaIntc::interrupt_done(uint32_t sysintr) {
  for (const auto& [bit, source] : sources_) {
    if (source.sysintr == sysintr) reg(kIcmr).value |= 1u << bit;
  }
  deliver();
}

// The interrupt layer's handler: each asserted, unmasked source is masked
// and its system interrupt raised.
void PxaIntc::deliver() {
  for (const auto& [bit, source] : sources_) {
    uint32_t m = 1u << bit;
    if ((reg(kIcmr).value & m) == 0 || !source.asserted()) continue;
    reg(kIcmr).value &= ~m;
    interrupts_.raise(source.sysintr);
  }
}

}  // namespace vh
