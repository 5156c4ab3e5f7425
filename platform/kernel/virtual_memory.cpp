/*
 * Hands out ranges of driver address space, maps their pages to kernel addresses and resolves
 * accesses through that map. A range must be reserved before its pages can be bound, and an
 * address in it resolves only once its page is bound. Recent translations are cached in front of
 * the map until a bind or release succeeds.
 */
#include "platform/kernel/virtual_memory.h"

namespace vh {

namespace {
uint32_t round_up(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }
}  // namespace

bool VirtualMemory::valid_protection(uint32_t protect) {
  uint32_t mode = protect & ~(kGuard | kNoCache);
  switch (mode) {
    case kNoAccess: case kReadOnly: case kReadWrite: case kWriteCopy:
    case kExecute: case kExecuteRead: case kExecuteReadWrite: case kExecuteWriteCopy:
      return true;
    default:
      return false;  // no access mode, or more than one
  }
}

uint32_t VirtualMemory::reserve(uint32_t size) {
  uint32_t length = round_up(size, kPage);
  if (faults_.should_fail(Service::VirtualAlloc) || size == 0 ||
      uint64_t{next_} + length >= kKernelBase) {
    calls_.push_back({Call::Reserve, 0, size, 0, false});
    return 0;
  }
  uint32_t base = next_;
  // Bases only move up, so a released range is not handed out again: 5000 bytes at 0x100000 take
  // 8192, and the next base is 0x110000.
  next_ = round_up(next_ + length, kGranule);
  reservations_[base].size = length;
  calls_.push_back({Call::Reserve, base, size, 0, true});
  return base;
}

const VirtualMemory::Reservation* VirtualMemory::holder(uint32_t address, uint32_t* base) const {
  // One step back from the first base above the address gives the last base at or below it, so the
  // subtraction cannot wrap.
  auto it = reservations_.upper_bound(address);
  if (it == reservations_.begin()) return nullptr;
  --it;
  if (address - it->first >= it->second.size) return nullptr;
  *base = it->first;
  return &it->second;
}

bool VirtualMemory::bind(uint32_t dest, uint32_t kernel_va, uint32_t size, uint32_t protect) {
  bool ok = try_bind(dest, kernel_va, size, protect);
  calls_.push_back({Call::Bind, dest, size, kernel_va, ok, protect});
  return ok;
}

bool VirtualMemory::try_bind(uint32_t dest, uint32_t kernel_va, uint32_t size, uint32_t protect) {
  if (!valid_protection(protect)) return false;
  if (faults_.should_fail(Service::VirtualCopy) || faults_.binding_fails(kernel_va)) return false;
  if (dest % kPage != 0 || kernel_va % kPage != 0 || kernel_va < kKernelBase || size == 0) {
    return false;
  }
  uint32_t base = 0;
  const Reservation* r = holder(dest, &base);
  if (r == nullptr || dest - base + size > r->size) return false;
  forget_hits();
  Reservation& res = reservations_[base];
  // A partial last page is bound whole: 5000 bytes bind offsets 0 and 4096.
  for (uint32_t off = 0; off < size; off += kPage) {
    res.pages[dest - base + off] = kernel_va + off;
  }
  return true;
}

bool VirtualMemory::release(uint32_t base) {
  auto it = reservations_.find(base);
  calls_.push_back({Call::Release, base, 0, 0, it != reservations_.end()});
  if (it == reservations_.end()) return false;
  reservations_.erase(it);
  forget_hits();
  ++releases_;
  return true;
}

std::optional<uint32_t> VirtualMemory::translate(uint32_t address) const {
  if (address >= kKernelBase) return address;
  for (unsigned i = 0; i < 4; ++i) {
    const Hit& h = hits_[(last_hit_ + i) % 4];
    // An address below h.page wraps to a huge difference, so one comparison checks both ends.
    if (h.valid && address - h.page < kPage) {
      last_hit_ = (last_hit_ + i) % 4;
      return h.kernel_page + (address - h.page);
    }
  }
  uint32_t base = 0;
  const Reservation* r = holder(address, &base);
  if (r == nullptr) return std::nullopt;
  uint32_t off = address - base;
  // With base 0x100000, address 0x101234 has offset 0x1234: key 0x1000, then 0x234 into the kernel
  // page.
  auto page = r->pages.find(off / kPage * kPage);
  if (page == r->pages.end()) return std::nullopt;
  last_hit_ = next_hit_++ % 4;
  hits_[last_hit_] = Hit{true, address - off % kPage, page->second};
  return page->second + off % kPage;
}

// Answers only for an exact base, with the size in whole pages.
std::optional<uint32_t> VirtualMemory::reservation_size(uint32_t base) const {
  auto it = reservations_.find(base);
  if (it == reservations_.end()) return std::nullopt;
  return it->second.size;
}

}  // namespace vh
