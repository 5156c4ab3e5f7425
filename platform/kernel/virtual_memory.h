// The driver's address space: reservations made by VirtualAlloc, bound page
// by page to kernel virtual addresses by VirtualCopy. Driver-space addresses
// are plain 32-bit numbers below the kernel range and have nothing to do with
// host pointers; the bus asks translate() where an access lands.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/kernel/faults.h"

namespace vh {

class VirtualMemory {
 public:
  static constexpr uint32_t kPage = 4096;
  static constexpr uint32_t kGranule = 0x10000;  // reservations start on 64 KB
  static constexpr uint32_t kFirstAddress = 0x00100000;
  static constexpr uint32_t kKernelBase = 0x80000000;

  explicit VirtualMemory(Faults& faults) : faults_(faults) {}

  // Every call as the driver made it, for tests that check the arguments.
  struct Call {
    enum Kind { Reserve, Bind, Release } kind;
    uint32_t address;    // the result of a reserve, the destination of a bind, the base released
    uint32_t size;       // as requested
    uint32_t kernel_va;  // binds only
    bool ok;
    uint32_t protect = 0;  // binds only: the protection as given
  };
  const std::vector<Call>& calls() const { return calls_; }

  // The system's page protections: exactly one access mode, optionally with
  // PAGE_GUARD or PAGE_NOCACHE. VirtualCopy refuses anything else (0 among
  // them) with ERROR_INVALID_PARAMETER and binds nothing. An accepted
  // protection is recorded with the bind but not enforced: the bus has no
  // cache and no access faults, so registers mapped without PAGE_NOCACHE or
  // without write access still answer (tests read the protection from calls()).
  static constexpr uint32_t kNoAccess = 0x01, kReadOnly = 0x02, kReadWrite = 0x04, kWriteCopy = 0x08,
                            kExecute = 0x10, kExecuteRead = 0x20, kExecuteReadWrite = 0x40,
                            kExecuteWriteCopy = 0x80, kGuard = 0x100, kNoCache = 0x200;
  static bool valid_protection(uint32_t protect);

  uint32_t reserve(uint32_t size);  // 0 on failure
  bool bind(uint32_t dest, uint32_t kernel_va, uint32_t size, uint32_t protect);
  bool release(uint32_t base);

  // Where a driver access to `address` lands: a kernel address, or nothing.
  // Kernel addresses themselves pass through unchanged.
  std::optional<uint32_t> translate(uint32_t address) const;

  size_t reservation_count() const { return reservations_.size(); }
  uint64_t releases() const { return releases_; }
  // The reservation that holds a driver-space address, if any: its size.
  std::optional<uint32_t> reservation_size(uint32_t base) const;

 private:
  struct Reservation {
    uint32_t size = 0;
    std::map<uint32_t, uint32_t> pages;  // page offset in the reservation -> kernel page
  };
  const Reservation* holder(uint32_t address, uint32_t* base) const;
  bool try_bind(uint32_t dest, uint32_t kernel_va, uint32_t size, uint32_t protect);

  Faults& faults_;
  std::map<uint32_t, Reservation> reservations_;  // by base
  uint32_t next_ = kFirstAddress;
  uint64_t releases_ = 0;
  std::vector<Call> calls_;
  // The page translated last (driver page -> kernel page); forgotten at every
  // bind and release.
  struct Hit {
    bool valid = false;
    uint32_t page = 0, kernel_page = 0;
  };
  mutable Hit hits_[4];
  mutable unsigned next_hit_ = 0, last_hit_ = 0;
  void forget_hits() const {
    for (Hit& h : hits_) h = Hit{};
    if (on_change) on_change();
  }

 public:
  // Told at once whenever a translation may have changed (a bind or a
  // release): the bus, which remembers where driver addresses land and so
  // need not ask at every access.
  std::function<void()> on_change;
};

}  // namespace vh
