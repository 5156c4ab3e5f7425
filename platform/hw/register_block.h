// A block of 32-bit registers: each one a latch that reads back what was
// written, unless the model gives it behaviour with a read or write hook.
// Models declare their registers in a table and write code only for the side
// effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/hw/device.h"
#include "platform/hw/register_ownership.h"

namespace vh {

// A register's hook: a small callable (a lambda that captures the model and
// perhaps an offset) kept in place and called through one pointer. Every
// access to a hooked register goes through it.
template <typename Signature>
class RegisterHook;

template <typename R, typename... Args>
class RegisterHook<R(Args...)> {
 public:
  RegisterHook() = default;
  RegisterHook(std::nullptr_t) {}
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, RegisterHook> &&
                                                     !std::is_same_v<std::decay_t<F>, std::nullptr_t>>>
  RegisterHook(F f) {
    static_assert(sizeof(F) <= sizeof(store_) && alignof(F) <= alignof(void*),
                  "a register hook captures no more than the model and an offset");
    static_assert(std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F>,
                  "a register hook captures plain values");
    ::new (static_cast<void*>(store_)) F(std::move(f));
    call_ = [](void* store, Args... args) -> R { return (*std::launder(static_cast<F*>(store)))(args...); };
  }
  explicit operator bool() const { return call_ != nullptr; }
  R operator()(Args... args) { return call_(store_, args...); }

 private:
  alignas(void*) unsigned char store_[2 * sizeof(void*)] = {};
  R (*call_)(void*, Args...) = nullptr;
};

class RegisterBlock : public Device {
 public:
  RegisterBlock(std::string name, uint32_t size)
      : Device(std::move(name)), size_(size), regs_((size + 3) / 4), words_(regs_.size()) {}

  struct Register {
    uint32_t value = 0;
    // The bits the battery driver owns, and how a store changes the register
    // (register_ownership.h); a register the block does not declare is
    // another's latch.
    uint32_t owned = 0;
    StoreKind kind = StoreKind::Latch;
    uint32_t boot = 0;  // what it holds when the driver first loads after a power-on
    // Returns what a read sees; given the latched value.
    RegisterHook<uint32_t(uint32_t latched)> on_read;
    // Does the write; given the value written. Without it the value is latched.
    RegisterHook<void(uint32_t written)> on_write;

    uint32_t read() { return on_read ? on_read(value) : value; }
    void write(uint32_t written) {
      if (on_write) {
        on_write(written);
      } else {
        value = written;
      }
    }
  };

  // A block whose every access has a behaviour of its own (stores that need
  // a running clock) overrides these, and says so with
  // decode_accesses_itself().
  uint32_t read32(uint32_t offset) override { return reg(offset).read(); }
  void write32(uint32_t offset, uint32_t value) override { reg(offset).write(value); }

  // The register at `offset`, for a bus that remembers where an address
  // lands: it stays where it is for the block's life, and an access through
  // it is the same as read32 or write32 at `offset`. Null for a block that
  // decodes its accesses itself.
  Register* register_at(uint32_t offset) { return direct_ ? &reg(offset) : nullptr; }

  // The latched value, without side effects (for tests and the world).
  uint32_t peek(uint32_t offset) const;
  void poke(uint32_t offset, uint32_t value) { reg(offset).value = value; }
  uint32_t size() const { return size_; }

  uint32_t foreign_change(uint32_t offset, uint32_t value) const override;
  // Power comes back: every declared register holds again what the chip's
  // reset and the boot loader and the other drivers leave in it.
  void restore_boot_values();

 protected:
  // Declares who owns what: each listed register gets its owned bits, its
  // kind and its value at boot (what the boot loader and the platform's other
  // drivers left there); every other register of the block belongs to others.
  void declare_ownership(std::initializer_list<OwnedRegister> registers);

  // For a block that overrides read32 or write32: the bus then sends it
  // every access instead of going to the register.
  void decode_accesses_itself() { direct_ = false; }

  // Every access comes here: a declared word register is a plain index.
  Register& reg(uint32_t offset) {
    if ((offset & 3u) == 0 && offset / 4 < words_) [[likely]] return regs_[offset / 4];
    return reg_slow(offset);
  }

 private:
  Register& reg_slow(uint32_t offset);
  const Register* find(uint32_t offset) const;

  uint32_t size_;
  // One register a word of the block, indexed by offset / 4: a lookup on
  // every access is most of what a register access costs, so it is a plain
  // index. Its size is fixed at construction, so that a register never moves.
  std::vector<Register> regs_;
  size_t words_;  // regs_.size(), kept at hand
  // Offsets that are not word offsets, or lie past the block's size (none of
  // the blocks here has one), are kept apart, where they do not move either.
  std::map<uint32_t, Register> other_regs_;
  std::vector<uint32_t> declared_;  // offsets with a declared owner
  bool direct_ = true;
};

}  // namespace vh
