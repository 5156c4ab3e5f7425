#include "platform/hw/register_block.h"

namespace vh {

RegisterBlock::Register& RegisterBlock::reg_slow(uint32_t offset) { return other_regs_[offset]; }

const RegisterBlock::Register* RegisterBlock::find(uint32_t offset) const {
  if (offset % 4 == 0 && offset / 4 < regs_.size()) return &regs_[offset / 4];
  auto it = other_regs_.find(offset);
  return it == other_regs_.end() ? nullptr : &it->second;
}

uint32_t RegisterBlock::peek(uint32_t offset) const {
  const Register* r = find(offset);
  return r == nullptr ? 0 : r->value;
}

void RegisterBlock::declare_ownership(std::initializer_list<OwnedRegister> registers) {
  set_owns_bits();
  for (const OwnedRegister& r : registers) {
    Register& x = reg(r.offset);
    x.owned = r.owned;
    x.kind = r.kind;
    x.value = r.boot;
    x.boot = r.boot;
    declared_.push_back(r.offset);
  }
}

void RegisterBlock::restore_boot_values() {
  for (uint32_t offset : declared_) reg(offset).value = reg(offset).boot;
}

uint32_t RegisterBlock::foreign_change(uint32_t offset, uint32_t value) const {
  const Register* r = find(offset);
  if (r == nullptr) return value;  // a latch of someone else's that held 0
  return ForeignChange(r->kind, r->owned, r->value, value);
}

}  // namespace vh
