#include "platform/hw/register_block.h"

namespace vh {

RegisterBlock::Register& RegisterBlock::reg_slow(uint32_t offset) {
  if (offset % 4 != 0) return odd_regs_[offset];
  uint32_t index = offset / 4;
  if (index >= regs_.size()) {
    regs_.resize(index + 1);
    words_ = regs_.size();
  }
  return regs_[index];
}

const RegisterBlock::Register* RegisterBlock::find(uint32_t offset) const {
  if (offset % 4 != 0) {
    auto it = odd_regs_.find(offset);
    return it == odd_regs_.end() ? nullptr : &it->second;
  }
  return offset / 4 < regs_.size() ? &regs_[offset / 4] : nullptr;
}

uint32_t RegisterBlock::peek(uint32_t offset) const {
  const Register* r = find(offset);
  return r == nullptr ? 0 : r->value;
}

}  // namespace vh
