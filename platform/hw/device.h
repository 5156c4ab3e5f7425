// A block on the bus, seen from the bus side: 32-bit register accesses and,
// for memory, byte accesses, at offsets from the block's base.
#pragma once

#include <cstdint>
#include <string>

namespace vh {

class Device {
 public:
  explicit Device(std::string name) : name_(std::move(name)) {}
  virtual ~Device() = default;
  const std::string& name() const { return name_; }

  virtual uint32_t read32(uint32_t offset) = 0;
  virtual void write32(uint32_t offset, uint32_t value) = 0;
  // Register blocks answer only word accesses; memory overrides these.
  virtual bool byte_access_ok() const { return false; }
  virtual uint8_t read8(uint32_t offset) { return static_cast<uint8_t>(read32(offset & ~3u) >> (8 * (offset & 3))); }
  virtual void write8(uint32_t, uint8_t) {}
  // Plain memory behind the block, which the bus may read and write a byte at
  // a time without asking the block; null for a block with registers.
  virtual uint8_t* memory() { return nullptr; }

  // Register ownership (register_ownership.h): the bits of the state at
  // `offset` that a store of `value` would change and that the battery driver
  // does not own. Asked before the store, and only of a block that knows its
  // owners (owns_bits()); RAM has none.
  virtual uint32_t foreign_change(uint32_t /*offset*/, uint32_t /*value*/) const { return 0; }
  bool owns_bits() const { return owns_bits_; }

 protected:
  void set_owns_bits() { owns_bits_ = true; }

 private:
  std::string name_;
  bool owns_bits_ = false;
};

}  // namespace vh
