#include "platform/hw/companion/cpn_interrupts.h"

namespace vh {

CpnInterrupts::CpnInterrupts(Interrupts& interrupts)
    : RegisterBlock("cpn-interrupts", kSize), interrupts_(interrupts) {
  reg(kMask).value = 0xFFFFFFFFu;  // every source masked at reset
  reg(kStatus).on_write = [this](uint32_t v) {
    reg(kStatus).value &= ~v;
    relatch_levels();
  };
  reg(kRawStatus).on_write = [this](uint32_t v) {
    reg(kRawStatus).value &= ~v;
    relatch_levels();
  };
  reg(kMask).on_write = [this](uint32_t v) {
    reg(kMask).value = v;
    deliver_pending();  // a source unmasked while latched fires now
  };
}

void CpnInterrupts::assert_source(int n) {
  reg(kStatus).value |= 1u << n;
  reg(kRawStatus).value |= 1u << n;
  deliver_pending();
}

void CpnInterrupts::set_level(int n, bool active) {
  uint32_t bit = 1u << n;
  bool was = (levels_ & bit) != 0;
  levels_ = active ? (levels_ | bit) : (levels_ & ~bit);
  if (active) assert_source(n);
  if (was != active) {
    for (auto& f : on_level_change) f(n, active);
  }
}

void CpnInterrupts::relatch_levels() {
  if (levels_ == 0) return;
  reg(kStatus).value |= levels_;
  reg(kRawStatus).value |= levels_;
  deliver_pending();
}

void CpnInterrupts::deliver_pending() {
  uint32_t active = reg(kStatus).value & ~reg(kMask).value;
  for (const auto& [n, sysintr] : routes_) {
    if ((active >> n) & 1u) {
      reg(kStatus).value &= ~(1u << n);
      reg(kRawStatus).value &= ~(1u << n);
      interrupts_.raise(sysintr);
    }
  }
}

}  // namespace vh
