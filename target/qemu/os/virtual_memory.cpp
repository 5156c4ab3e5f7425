// VirtualAlloc, VirtualCopy and VirtualFree as the handheld's kernel does them
// for a driver: a reservation is a range of the driver's space on a 64 KB
// boundary whose pages all fault; VirtualCopy binds its 4 KB pages to the
// physical pages behind a range of the kernel's fixed map; a release unbinds
// and frees the whole reservation. An access to a page that is not bound
// aborts, and the abort ends the run with its address.
#include "driver/os_services.h"
#include "target/qemu/os/layer.h"
#include "target/qemu/os/mmu.h"
#include "target/qemu/os/services.h"

namespace {

// Manages the driver's 8 MB space with three pieces of shared state: the reservation slots, a used
// flag for each 64 KB granule, and second-level page tables. VirtualAlloc claims a slot and a run
// of granules but leaves the pages faulting; VirtualCopy then fills page entries inside one
// reservation; VirtualFree undoes both. The query functions read the same slots and entries, so a
// test sees what the MMU sees.
const uint32_t kGranule = 0x10000u;  // reservations start on 64 KB boundaries
const uint32_t kGranules = kDriverSpaceSize / kGranule;
const uint32_t kSections = kDriverSpaceSize / mmu::kSectionBytes;
const int kMaxReservations = 64;
const DWORD kErrorNotEnoughMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY

struct Reservation {
  uint32_t base;  // 0: the slot is free
  uint32_t bytes; // whole pages
};

Reservation g_reservations[kMaxReservations];
bool g_granuleUsed[kGranules];
// A row is 256 entries of 4 bytes, so aligning the array to 1024 aligns each row. The low ten
// address bits are then zero and free for the descriptor's type bits.
alignas(1024) uint32_t g_pageTables[kSections][mmu::kPagesPerSection];
bool g_tablesInstalled = false;

// Runs once, on the first VirtualAlloc. It must come after EnableMmuWithKernelMap, which resets
// the whole first-level table and would drop these entries.
void InstallPageTables() {
  uint32_t* firstLevel = mmu::FirstLevelTable();
  for (uint32_t s = 0; s < kSections; ++s) {
    for (uint32_t& e : g_pageTables[s]) e = mmu::kFault;
    // The space starts at first-level index 0x100 and takes eight entries, one for each megabyte.
    firstLevel[(kDriverSpaceBase >> 20) + s] =
        reinterpret_cast<uint32_t>(g_pageTables[s]) | mmu::kCoarseTableType;
  }
  mmu::InvalidateTlbs();
  g_tablesInstalled = true;
}

// Does no range check, so callers pass only addresses inside the driver's space. For example,
// 0x10123000 is page 291, which is entry 35 of table 1.
uint32_t& PageEntry(uint32_t address) {
  uint32_t page = (address - kDriverSpaceBase) / mmu::kPageBytes;
  return g_pageTables[page / mmu::kPagesPerSection][page % mmu::kPagesPerSection];
}

Reservation* ReservationHolding(uint32_t address) {
  for (Reservation& r : g_reservations) {
    // An address below the base wraps to a large unsigned value, so one comparison checks both
    // ends.
    if (r.base != 0 && address - r.base < r.bytes) return &r;
  }
  return nullptr;
}

uint32_t RoundUpToPages(uint32_t bytes) {
  return (bytes + mmu::kPageBytes - 1) & ~(mmu::kPageBytes - 1);
}

int g_failAllocIn = 0, g_failCopyIn = 0;

// Counts a call down to the one that is to fail.
bool ThisCallFails(int* countdown) { return *countdown > 0 && --*countdown == 0; }

bool Fails(DWORD error) {
  SetLastError(error);
  return false;
}

}  // namespace

extern "C" LPVOID WINAPI VirtualAlloc(LPVOID address, DWORD size, DWORD type, DWORD protect) {
  if (!g_tablesInstalled) InstallPageTables();
  if (address != nullptr || type != MEM_RESERVE || protect != PAGE_NOACCESS) {
    Printf("VirtualAlloc: only a reservation anywhere, without access, is offered here "
           "(address 0x%x, type 0x%x, protect 0x%x)\n",
           reinterpret_cast<uint32_t>(address), type, protect);
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // Sits after the check of the request's kind, so a refused kind does not use up the countdown,
  // while a bad size does.
  if (ThisCallFails(&g_failAllocIn)) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  if (size == 0 || size > kDriverSpaceSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Reservation* slot = nullptr;
  for (Reservation& r : g_reservations) {
    if (r.base == 0) {
      slot = &r;
      break;
    }
  }
  // A size of 0x11000 takes two granules, though only its 17 pages can be bound.
  const uint32_t granules = (size + kGranule - 1) / kGranule;
  // First fit, from the bottom of the space. With no free slot the loop is skipped, and the caller
  // gets the same out-of-memory error as when no run is long enough.
  for (uint32_t first = 0; slot != nullptr && first + granules <= kGranules; ++first) {
    bool free = true;
    for (uint32_t g = first; g < first + granules && free; ++g) free = !g_granuleUsed[g];
    if (!free) continue;
    for (uint32_t g = first; g < first + granules; ++g) g_granuleUsed[g] = true;
    slot->base = kDriverSpaceBase + first * kGranule;
    slot->bytes = RoundUpToPages(size);
    return reinterpret_cast<LPVOID>(slot->base);
  }
  SetLastError(kErrorNotEnoughMemory);
  return nullptr;
}

extern "C" BOOL WINAPI VirtualCopy(LPVOID destination, LPVOID source, DWORD size, DWORD protect) {
  const uint32_t dest = reinterpret_cast<uint32_t>(destination);
  const uint32_t src = reinterpret_cast<uint32_t>(source);
  if (ThisCallFails(&g_failCopyIn)) return Fails(kErrorNotEnoughMemory);
  if ((protect & PAGE_READWRITE) == 0 || size == 0) return Fails(ERROR_INVALID_PARAMETER);
  if ((dest | src) & (mmu::kPageBytes - 1)) return Fails(ERROR_INVALID_PARAMETER);
  Reservation* r = ReservationHolding(dest);
  const uint32_t bytes = RoundUpToPages(size);
  if (r == nullptr || dest - r->base + bytes > r->bytes) return Fails(ERROR_INVALID_PARAMETER);
  // Every page is checked before any is written, so a refused copy leaves no partial binding. A
  // page already bound is refused, and so is a source at physical 0, which KernelToPhysical cannot
  // tell from an unmapped address.
  for (uint32_t off = 0; off < bytes; off += mmu::kPageBytes) {
    if (KernelToPhysical(src + off) == 0 || PageEntry(dest + off) != mmu::kFault) {
      return Fails(ERROR_INVALID_PARAMETER);
    }
  }
  const uint32_t caching = (protect & PAGE_NOCACHE) ? 0u : (mmu::kCacheable | mmu::kBufferable);
  for (uint32_t off = 0; off < bytes; off += mmu::kPageBytes) {
    PageEntry(dest + off) =
        KernelToPhysical(src + off) | mmu::kSmallPageReadWrite | caching | mmu::kSmallPageType;
  }
  // Must follow the table writes, so that the next access walks the new entries.
  mmu::InvalidateTlbs();
  return TRUE;
}

extern "C" BOOL WINAPI VirtualFree(LPVOID address, DWORD size, DWORD type) {
  const uint32_t base = reinterpret_cast<uint32_t>(address);
  Reservation* r = ReservationHolding(base);
  // Only a whole reservation can be released: the exact base, with size 0.
  if (type != MEM_RELEASE || size != 0 || r == nullptr || r->base != base) {
    return Fails(ERROR_INVALID_PARAMETER);
  }
  for (uint32_t off = 0; off < r->bytes; off += mmu::kPageBytes) PageEntry(base + off) = mmu::kFault;
  const uint32_t first = (base - kDriverSpaceBase) / kGranule;
  // Rounding to pages never crosses a granule boundary, so this count matches the one claimed:
  // size 0x10001 is kept as 0x11000 bytes, and both give two.
  for (uint32_t g = first; g < first + (r->bytes + kGranule - 1) / kGranule; ++g) {
    g_granuleUsed[g] = false;
  }
  r->base = 0;
  r->bytes = 0;
  mmu::InvalidateTlbs();
  return TRUE;
}

VirtualMemoryCounts CountVirtualMemory() {
  VirtualMemoryCounts counts = {0, 0};
  for (const Reservation& r : g_reservations) {
    if (r.base == 0) continue;
    ++counts.reservations;
    for (uint32_t off = 0; off < r.bytes; off += mmu::kPageBytes) {
      if (PageEntry(r.base + off) != mmu::kFault) ++counts.boundPages;
    }
  }
  return counts;
}

bool FindReservation(uint32_t address, uint32_t* base, uint32_t* size) {
  const Reservation* r = ReservationHolding(address);
  if (r == nullptr) return false;
  *base = r->base;
  *size = r->bytes;
  return true;
}

uint32_t BoundPhysical(uint32_t address) {
  if (address - kDriverSpaceBase >= kDriverSpaceSize) return 0;
  uint32_t entry = PageEntry(address);
  if (entry == mmu::kFault) return 0;
  // The entry's low twelve bits are flags, so the address's offset within the page replaces them.
  return (entry & ~(mmu::kPageBytes - 1)) | (address & (mmu::kPageBytes - 1));
}

void FailVirtualAllocCall(int nth) { g_failAllocIn = nth; }
void FailVirtualCopyCall(int nth) { g_failCopyIn = nth; }
