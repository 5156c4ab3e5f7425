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

}  // namespace vh
