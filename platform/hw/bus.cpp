#include "platform/hw/bus.h"

#include <stdexcept>

namespace vh {

namespace {
Bus* g_bus = nullptr;
}

Bus::Bus(Kernel& kernel) : kernel_(kernel) {
  if (g_bus != nullptr) throw std::logic_error("only one bus at a time");
  g_bus = this;
}

Bus::~Bus() { g_bus = nullptr; }

Bus& Bus::active() {
  if (g_bus == nullptr) throw std::logic_error("no virtual handheld bus");
  return *g_bus;
}

void Bus::map(uint32_t kernel_va, uint32_t size, Device& device) {
  map_[kernel_va] = {size, &device};
}

Device* Bus::device_at(uint32_t kernel_va, uint32_t* offset) const {
  auto it = map_.upper_bound(kernel_va);
  if (it == map_.begin()) return nullptr;
  --it;
  if (kernel_va - it->first >= it->second.size) return nullptr;
  *offset = kernel_va - it->first;
  return it->second.device;
}

uint32_t Bus::access(uint32_t address, uint8_t width, bool write, uint32_t value) {
  kernel_.sched.consume(kAccessCost);
  SimThread* t = kernel_.sched.current();
  BusAccess a{kernel_.now(), t ? t->id : 0, write, width, address, 0, value, {}};
  std::optional<uint32_t> kva = kernel_.vm.translate(address);
  uint32_t offset = 0;
  Device* d = kva ? device_at(*kva, &offset) : nullptr;
  bool misaligned = width == 4 && (address & 3) != 0;
  if (d == nullptr || misaligned || (width == 1 && !d->byte_access_ok())) {
    a.kernel_va = kva.value_or(0);
    a.value = write ? value : 0;
    stray_.push_back(a);
    if (tracing_) trace_.push_back(a);
    return 0;
  }
  a.kernel_va = *kva;
  if (tracing_) a.device = d->name();
  if (write) {
    if (width == 4) d->write32(offset, value); else d->write8(offset, static_cast<uint8_t>(value));
  } else {
    value = width == 4 ? d->read32(offset) : d->read8(offset);
    a.value = value;
  }
  if (tracing_) trace_.push_back(std::move(a));
  return value;
}

uint32_t Bus::read32(uint32_t address) { return access(address, 4, false, 0); }
void Bus::write32(uint32_t address, uint32_t value) { access(address, 4, true, value); }
uint8_t Bus::read8(uint32_t address) { return static_cast<uint8_t>(access(address, 1, false, 0)); }
void Bus::write8(uint32_t address, uint8_t value) { access(address, 1, true, value); }

}  // namespace vh

extern "C" {
uint32_t HwRead32(uint32_t address) { return vh::Bus::active().read32(address); }
void HwWrite32(uint32_t address, uint32_t value) { vh::Bus::active().write32(address, value); }
uint8_t HwRead8(uint32_t address) { return vh::Bus::active().read8(address); }
void HwWrite8(uint32_t address, uint8_t value) { vh::Bus::active().write8(address, value); }
}
