#include "platform/hw/register_block.h"

namespace vh {

RegisterBlock::Register& RegisterBlock::reg(uint32_t offset) {
  if (offset % 4 != 0) return odd_regs_[offset];
  uint32_t index = offset / 4;
  if (index >= regs_.size()) regs_.resize(index + 1);
  return regs_[index];
}

const RegisterBlock::Register* RegisterBlock::find(uint32_t offset) const {
  if (offset % 4 != 0) {
    auto it = odd_regs_.find(offset);
    return it == odd_regs_.end() ? nullptr : &it->second;
  }
  return offset / 4 < regs_.size() ? &regs_[offset / 4] : nullptr;
}

uint32_t RegisterBlock::read32(uint32_t offset) {
  Register& r = reg(offset);
  return r.on_read ? r.on_read(r.value) : r.value;
}

void RegisterBlock::write32(uint32_t offset, uint32_t value) {
  Register& r = reg(offset);
  if (r.on_write) {
    r.on_write(value);
  } else {
    r.value = value;
  }
}

uint32_t RegisterBlock::peek(uint32_t offset) const {
  const Register* r = find(offset);
  return r == nullptr ? 0 : r->value;
}

}  // namespace vh
