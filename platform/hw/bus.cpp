#include "platform/hw/bus.h"

#include <stdexcept>

namespace vh {

namespace {
Bus* g_bus = nullptr;

// Kept out of line: an access is a handful of instructions, and building an
// exception inside it would make every access set up a stack frame.
[[noreturn, gnu::noinline, gnu::cold]] void no_bus() { throw std::logic_error("no virtual handheld bus"); }
}

Bus::Bus(Kernel& kernel) : kernel_(kernel) {
  forget_decoded();
  if (g_bus != nullptr) throw std::logic_error("only one bus at a time");
  g_bus = this;
  kernel_.vm.on_change = [this] { forget_decoded(); };
}

Bus::~Bus() {
  kernel_.vm.on_change = nullptr;
  g_bus = nullptr;
}

Bus& Bus::active() {
  if (g_bus == nullptr) [[unlikely]] no_bus();
  return *g_bus;
}

void Bus::map(uint32_t kernel_va, uint32_t size, Device& device) {
  map_[kernel_va] = {size, &device};
  for (Hit& h : hits_) h = Hit{};
  forget_decoded();
}

Device* Bus::device_at(uint32_t kernel_va, uint32_t* offset) const {
  for (unsigned i = 0; i < 4; ++i) {
    const Hit& h = hits_[(last_hit_ + i) % 4];
    if (h.device != nullptr && kernel_va - h.base < h.size) {
      last_hit_ = (last_hit_ + i) % 4;
      *offset = kernel_va - h.base;
      return h.device;
    }
  }
  auto it = map_.upper_bound(kernel_va);
  if (it == map_.begin()) return nullptr;
  --it;
  if (kernel_va - it->first >= it->second.size) return nullptr;
  *offset = kernel_va - it->first;
  last_hit_ = next_hit_++ % 4;
  hits_[last_hit_] = Hit{it->first, it->second.size, it->second.device};
  return it->second.device;
}

namespace {
// A word access to a block that decodes it itself (the processor's GPIO, a
// word of the page), kept out of line so that the short way stays short.
template <bool kWrite>
[[gnu::noinline]] std::conditional_t<kWrite, void, uint32_t> word_to_block(Device* d, uint32_t offset,
                                                                          uint32_t value) {
  if constexpr (kWrite) {
    d->write32(offset, value);
  } else {
    return d->read32(offset);
  }
}
}  // namespace

// The handheld's kernel may pre-empt a thread between any two accesses. Where
// the point has nothing to do, the access goes on at once; where it may
// switch threads, it goes on out of line through the bus that is active
// after the point (the same one): holding on to it across a possible switch
// would make every access save and restore registers for it.
template <uint8_t kWidth, bool kWrite>
inline Bus::Result<kWidth, kWrite> Bus::access(uint32_t address, uint32_t value) {
  if (kernel_.sched.point_is_idle()) [[likely]] return access_after_point<kWidth, kWrite>(address, value);
  return contended_access<kWidth, kWrite>(address, value);
}

// Under seeded pre-emption most points are still quiet (nothing due yet):
// those go on here without a frame, the others out of line again.
template <uint8_t kWidth, bool kWrite>
[[gnu::noinline]] Bus::Result<kWidth, kWrite> Bus::contended_access(uint32_t address, uint32_t value) {
  if (kernel_.sched.quiet_point()) return access_after_point<kWidth, kWrite>(address, value);
  return switching_access<kWidth, kWrite>(address, value);
}

template <uint8_t kWidth, bool kWrite>
[[gnu::noinline]] Bus::Result<kWidth, kWrite> Bus::switching_access(uint32_t address, uint32_t value) {
  kernel_.sched.preemption_point();
  return active().access_after_point<kWidth, kWrite>(address, value);
}

// An access to an address used before, with no one watching, goes straight
// to the register or the byte: a pass makes some six hundred of them.
template <uint8_t kWidth, bool kWrite>
inline Bus::Result<kWidth, kWrite> Bus::access_after_point(uint32_t address, uint32_t value) {
  kernel_.sched.consume(kAccessCost);
  const Decoded& slot = decoded_[slot_of(address)];
  if constexpr (kWidth == 4) {
    if (slot.word_address == address) [[likely]] {
      if constexpr (kWrite) {
        // Most stores change nothing of another's: that is told from the
        // register itself, and only the others go out of line to be judged.
        const RegisterBlock::Register& r = *slot.reg;
        if (ForeignChange(r.kind, r.owned, r.value, value) != 0) [[unlikely]] {
          judge_store(slot.device, slot.offset, slot.kernel_va, address, value);
        } else {
          ++stores_judged_;
        }
        return slot.reg->write(value);
      } else {
        return slot.reg->read();
      }
    }
    if (slot.address == address && (address & 3) == 0) {
      if constexpr (kWrite) {
        return judged_word_store(slot.device, slot.offset, slot.kernel_va, address, value);
      } else {
        return word_to_block<kWrite>(slot.device, slot.offset, value);
      }
    }
  } else {
    if (slot.byte_address == address) [[likely]] {
      if constexpr (kWrite) {
        *slot.byte = static_cast<uint8_t>(value);
        return;
      } else {
        return *slot.byte;
      }
    }
  }
  return access_long_way<kWidth, kWrite>(address, value);
}

template <uint8_t kWidth, bool kWrite>
[[gnu::noinline]] Bus::Result<kWidth, kWrite> Bus::access_long_way(uint32_t address, uint32_t value) {
  return static_cast<Result<kWidth, kWrite>>(access_slow(address, kWidth, kWrite, value));
}

uint32_t Bus::access_slow(uint32_t address, uint8_t width, bool write, uint32_t value) {
  const Nanos at = kernel_.now();
  Decoded& slot = decoded_[slot_of(address)];
  std::optional<uint32_t> kva;
  uint32_t offset = 0;
  Device* d = nullptr;
  bool bytes_ok = false;
  if (slot.device != nullptr && slot.address == address) {
    kva = slot.kernel_va;
    offset = slot.offset;
    d = slot.device;
    bytes_ok = slot.byte_access_ok;
  } else {
    kva = kernel_.vm.translate(address);
    d = kva ? device_at(*kva, &offset) : nullptr;
    if (d != nullptr) {
      bytes_ok = d->byte_access_ok();
      uint8_t* memory = bytes_ok ? d->memory() : nullptr;
      uint8_t* byte = memory ? memory + offset : nullptr;
      auto* registers = dynamic_cast<RegisterBlock*>(d);
      RegisterBlock::Register* r = registers && (address & 3) == 0 ? registers->register_at(offset) : nullptr;
      const uint32_t other = elsewhere(static_cast<unsigned>(&slot - decoded_));
      if (!tracing_) slot = Decoded{address, r ? address : other, byte ? address : other, *kva, offset, bytes_ok, d, byte, r};
    }
  }
  bool misaligned = width == 4 && (address & 3) != 0;
  if (d == nullptr || misaligned || (width == 1 && !bytes_ok)) {
    record(stray_, at, address, width, write, kva.value_or(0), write ? value : 0, std::string());
    if (tracing_) trace_.push_back(stray_.back());
    return 0;
  }
  if (write) {
    if (width == 4) {
      judge_store(d, offset, *kva, address, value);
      d->write32(offset, value);
    } else {
      d->write8(offset, static_cast<uint8_t>(value));
    }
  } else {
    value = width == 4 ? d->read32(offset) : d->read8(offset);
  }
  if (tracing_) record(trace_, at, address, width, write, *kva, value, d->name());
  return value;
}

// A word store to a block that decodes it itself (the processor's GPIO),
// judged and made out of line.
void Bus::judged_word_store(Device* d, uint32_t offset, uint32_t kernel_va, uint32_t address, uint32_t value) {
  judge_store(d, offset, kernel_va, address, value);
  d->write32(offset, value);
}

void Bus::judge_owned_store(Device* d, uint32_t offset, uint32_t kernel_va, uint32_t address, uint32_t value) {
  SimThread* t = kernel_.sched.current();
  if (t == nullptr && !kernel_.power.in_power_handler()) return;
  const uint32_t foreign = d->foreign_change(offset, value);
  if (foreign == 0) [[likely]] return;
  if (foreign_count_++ >= kKeptForeignStores) return;
  foreign_.push_back(ForeignStore{kernel_.now(), t ? t->id : 0, d->name(), address, kernel_va, value, foreign});
}

// The record of an access is built only when someone keeps it.
void Bus::record(std::vector<BusAccess>& into, Nanos at, uint32_t address, uint8_t width, bool write,
                 uint32_t landed, uint32_t shown, const std::string& device) const {
  SimThread* t = kernel_.sched.current();
  into.push_back(BusAccess{at, t ? t->id : 0, write, width, address, landed, shown, device});
}

uint32_t Bus::read32(uint32_t address) { return access<4, false>(address, 0); }
void Bus::write32(uint32_t address, uint32_t value) { access<4, true>(address, value); }
uint8_t Bus::read8(uint32_t address) { return access<1, false>(address, 0); }
void Bus::write8(uint32_t address, uint8_t value) { access<1, true>(address, value); }

}  // namespace vh

extern "C" {
uint32_t HwRead32(uint32_t address) { return vh::Bus::active().read32(address); }
void HwWrite32(uint32_t address, uint32_t value) { vh::Bus::active().write32(address, value); }
uint8_t HwRead8(uint32_t address) { return vh::Bus::active().read8(address); }
void HwWrite8(uint32_t address, uint8_t value) { vh::Bus::active().write8(address, value); }
}
