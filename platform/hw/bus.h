// The bus: a driver access goes from its address (a place in a register
// window, or a kernel address) through the driver's address space to a kernel
// address, and from there to the block that decodes it. Every access costs the
// CPU a little device time, so a loop that polls a register lets time pass.
// The bus can record every access; an access that no block decodes is always
// recorded, answered with 0 for a read, and never crashes the host.
//
// Not modelled (deliberately):
//   - cache or write-buffer effects: every window is uncached, every access reaches its block in order
//   - bus errors: an access nobody decodes reads 0 and is recorded, it does not abort
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/hw/device.h"
#include "platform/hw/register_block.h"
#include "platform/hw/register_ownership.h"
#include "platform/kernel/kernel.h"

namespace vh {

struct BusAccess {
  Nanos t;
  int thread;           // simulated thread id, 0 = the controller or kernel context
  bool write;
  uint8_t width;        // 1 or 4 bytes
  uint32_t address;     // as the driver issued it
  uint32_t kernel_va;   // where it landed (0 when it landed nowhere)
  uint32_t value;
  std::string device;   // the block that decoded it, empty when none did
};

class Bus {
 public:
  // Device time of one uncached access from the processor.
  static constexpr Nanos kAccessCost = 100;

  explicit Bus(Kernel& kernel);
  ~Bus();
  static Bus& active();

  void map(uint32_t kernel_va, uint32_t size, Device& device);

  uint32_t read32(uint32_t address);
  void write32(uint32_t address, uint32_t value);
  uint8_t read8(uint32_t address);
  void write8(uint32_t address, uint8_t value);

  // The block and offset behind a kernel address, for the world's own use.
  Device* device_at(uint32_t kernel_va, uint32_t* offset) const;

  void set_tracing(bool on) {
    tracing_ = on;
    forget_decoded();  // traced accesses take the long way, which records
  }
  const std::vector<BusAccess>& trace() const { return trace_; }
  void clear_trace() { trace_.clear(); }
  // Accesses that no block decoded (or that fell outside every window).
  const std::vector<BusAccess>& stray_accesses() const { return stray_; }
  void clear_stray_accesses() { stray_.clear(); }
  // The driver's word stores that changed bits it does not own
  // (register_ownership.h). A store is the driver's when a simulated thread
  // or a power handler makes it; the world's and a test's own stores from
  // outside are not judged.
  // The first kKeptForeignStores are kept, every one is counted: a driver
  // that stores to another's bit on every pass must not make memory grow
  // with device time.
  const std::vector<ForeignStore>& foreign_stores() const { return foreign_; }
  uint64_t foreign_store_count() const { return foreign_count_; }
  // Every word store to a register block that was looked at for foreign
  // bits (the campaign's measure of what `foreign-bits` had to judge).
  uint64_t stores_judged() const { return stores_judged_; }
  void clear_foreign_stores() {
    foreign_.clear();
    foreign_count_ = 0;
  }
  static constexpr size_t kKeptForeignStores = 64;

 private:
  struct Mapping {
    uint32_t size;
    Device* device;
  };
  // One access of each kind, each a copy of its own so that the kind costs
  // nothing to tell apart. A write gives back nothing, a read its byte or
  // word, so that every way out of an access can be a jump.
  template <uint8_t kWidth, bool kWrite>
  using Result = std::conditional_t<kWrite, void, std::conditional_t<kWidth == 1, uint8_t, uint32_t>>;
  template <uint8_t kWidth, bool kWrite>
  Result<kWidth, kWrite> access(uint32_t address, uint32_t value);
  template <uint8_t kWidth, bool kWrite>
  Result<kWidth, kWrite> access_after_point(uint32_t address, uint32_t value);
  template <uint8_t kWidth, bool kWrite>
  Result<kWidth, kWrite> contended_access(uint32_t address, uint32_t value);
  template <uint8_t kWidth, bool kWrite>
  Result<kWidth, kWrite> switching_access(uint32_t address, uint32_t value);
  // The long way for one kind, out of line.
  template <uint8_t kWidth, bool kWrite>
  Result<kWidth, kWrite> access_long_way(uint32_t address, uint32_t value);
  // Everything but a remembered address with tracing off: the first access to
  // an address, an access that lands nowhere, and every traced access.
  uint32_t access_slow(uint32_t address, uint8_t width, bool write, uint32_t value);
  // Before every word store that reaches a block.
  void judge_store(Device* d, uint32_t offset, uint32_t kernel_va, uint32_t address, uint32_t value) {
    ++stores_judged_;
    if (d->owns_bits()) judge_owned_store(d, offset, kernel_va, address, value);
  }
  [[gnu::noinline]] void judged_word_store(Device* d, uint32_t offset, uint32_t kernel_va, uint32_t address,
                                           uint32_t value);
  [[gnu::noinline]] void judge_owned_store(Device* d, uint32_t offset, uint32_t kernel_va, uint32_t address,
                                           uint32_t value);
  void record(std::vector<BusAccess>& into, Nanos at, uint32_t address, uint8_t width, bool write,
              uint32_t landed, uint32_t shown, const std::string& device) const;

  Kernel& kernel_;
  std::map<uint32_t, Mapping> map_;
  // The block hit last: a driver pass touches the same few blocks over and
  // over, and the map lookup was most of an access's cost.
  struct Hit {
    uint32_t base = 0, size = 0;
    Device* device = nullptr;
  };
  mutable Hit hits_[4];
  mutable unsigned next_hit_ = 0, last_hit_ = 0;
  // Where each recently used driver address lands: a pass touches a few dozen
  // addresses over and over. Forgotten when a translation or a mapping changes.
  struct alignas(64) Decoded {  // a cache line each
    uint32_t address = 0;
    // `address` again where a word access can go straight to `reg`, and where
    // a byte access can go straight to `byte`; elsewhere an address of another
    // slot, which no access here matches. One compare opens the short way.
    uint32_t word_address = 0, byte_address = 0;
    uint32_t kernel_va = 0;
    uint32_t offset = 0;
    bool byte_access_ok = false;  // the block's answer, asked once
    Device* device = nullptr;     // null: the slot is empty
    uint8_t* byte = nullptr;      // the byte itself, when the block is plain memory
    // The register itself, when the block is a register block and the
    // address a word address: a word access goes to it without asking the
    // block where it is.
    RegisterBlock::Register* reg = nullptr;
  };
  static constexpr unsigned kDecodedSlots = 1024;
  static_assert(kDecodedSlots % 2 == 0 && kDecodedSlots <= 1024, "an empty slot's address must land in its neighbour");
  // Consecutive bytes and words of a block fall in neighbouring slots.
  static unsigned slot_of(uint32_t address) { return (address ^ (address >> 10)) % kDecodedSlots; }
  // Forgotten whenever a translation changes (the address space tells the
  // bus) and whenever tracing starts or stops; while the bus is traced, every
  // slot stays empty, so that every access takes the long way, which records.
  Decoded decoded_[kDecodedSlots];
  // An address that belongs to another slot than `index`: an empty slot holds
  // it, so that an address that matches its slot is always one that was
  // decoded.
  static uint32_t elsewhere(unsigned index) { return index ^ 1u; }
  void forget_decoded() {
    for (unsigned i = 0; i < kDecodedSlots; ++i) decoded_[i] = Decoded{elsewhere(i), elsewhere(i), elsewhere(i)};
  }
  bool tracing_ = false;
  std::vector<BusAccess> trace_;
  std::vector<BusAccess> stray_;
  std::vector<ForeignStore> foreign_;
  uint64_t foreign_count_ = 0;
  uint64_t stores_judged_ = 0;
};

}  // namespace vh
