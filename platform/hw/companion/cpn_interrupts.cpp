#include "platform/hw/companion/cpn_interrupts.h"

namespace vh {

CpnInterrupts::CpnInterrupts(Interrupts& interrupts)
    : RegisterBlock("cpn-interrupts", kSize), interrupts_(interrupts) {
  // At the battery driver's load: the sources of the platform's other
  // drivers (0, 1, 3 and 16) unmasked by them, every other one masked, and
  // two of theirs (1 and 8) latched and not yet served. The battery driver
  // owns sources 5, 7 (the 1-Wire master), 13 and 24's mask bit.
  declare_ownership({
      {kStatus, kDriverSources, 0x00000102u, StoreKind::WriteOneToClear},
      {kMask, kDriverSources | (1u << 24), 0xFFFEFFF4u},
      {kRawStatus, kDriverSources, 0x00000102u, StoreKind::WriteOneToClear},
  });
  reg(kStatus).on_write = [this](uint32_t v) {
    status_.value &= ~v;
    relatch_levels();
  };
  reg(kRawStatus).on_write = [this](uint32_t v) {
    raw_status_.value &= ~v;
    relatch_levels();
  };
  reg(kMask).on_write = [this](uint32_t v) {
    mask_.value = v;
    deliver_pending();  // a source unmasked while latched fires now
  };
}

void CpnInterrupts::assert_source(int n) {
  status_.value |= 1u << n;
  raw_status_.value |= 1u << n;
  deliver_pending();
}

void CpnInterrupts::set_level(int n, bool active) {
  uint32_t bit = 1u << n;
  bool was = (levels_ & bit) != 0;
  levels_ = active ? (levels_ | bit) : (levels_ & ~bit);
  // Dropping a level leaves its latch set; only listeners hear of it.
  if (active) assert_source(n);
  if (was != active) {
    for (auto& f : on_level_change) f(n, active);
  }
}

void CpnInterrupts::latch_levels() {
  status_.value |= levels_;
  raw_status_.value |= levels_;
  deliver_pending();
}

void CpnInterrupts::deliver_pending() {
  uint32_t active = status_.value & ~mask_.value;
  // A source without a route stays latched until software acknowledges it.
  for (const auto& [n, sysintr] : routes_) {
    if ((active >> n) & 1u) {
      status_.value &= ~(1u << n);
      raw_status_.value &= ~(1u << n);
      interrupts_.raise(sysintr);
    }
  }
}

}  // namespace vh
