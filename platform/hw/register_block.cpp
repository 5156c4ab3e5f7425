#include "platform/hw/register_block.h"

namespace vh {

uint32_t RegisterBlock::read32(uint32_t offset) {
  Register& r = regs_[offset];
  return r.on_read ? r.on_read(r.value) : r.value;
}

void RegisterBlock::write32(uint32_t offset, uint32_t value) {
  Register& r = regs_[offset];
  if (r.on_write) {
    r.on_write(value);
  } else {
    r.value = value;
  }
}

uint32_t RegisterBlock::peek(uint32_t offset) const {
  auto it = regs_.find(offset);
  return it == regs_.end() ? 0 : it->second.value;
}

}  // namespace vh
