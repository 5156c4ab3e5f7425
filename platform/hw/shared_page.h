// The shared battery status page: 4096 bytes of RAM at 0xAFFFE000 that the
// platform keeps for its drivers. It is physical RAM that the kernel does not
// manage (a driver reaches it by VirtualCopy), so the kernel never clears it:
// powered up it holds whatever the cells settle to (seeded garbage here), and
// across a warm reset it keeps what was there. The platform's boot code clears
// it when it finds no valid signature, and writes the signature; the
// components that own fields write them when they start (the handheld does
// both); every other byte is as the RAM or the last user left it.
//
// Not modelled: RAM that keeps part of its content through a short loss of
// power, and bytes that change by themselves.
#pragma once

#include <array>
#include <cstdint>

#include "platform/hw/device.h"
#include "platform/hw/random_source.h"

namespace vh {

class SharedPage : public Device {
 public:
  static constexpr uint32_t kKernelVa = 0xAFFFE000;
  static constexpr uint32_t kSize = 4096;
  static constexpr uint32_t kSignatureOffset = 0x808;
  static constexpr uint32_t kSignature = 0xAAAAAAAA;

  SharedPage();

  bool byte_access_ok() const override { return true; }
  uint32_t read32(uint32_t offset) override { return get(offset, 4); }
  void write32(uint32_t offset, uint32_t value) override { put(offset, 4, value); }
  uint8_t read8(uint32_t offset) override { return bytes_[offset]; }
  void write8(uint32_t offset, uint8_t value) override { bytes_[offset] = value; }
  uint8_t* memory() override { return bytes_.data(); }

  // A little-endian field of 1 to 4 bytes at any offset. The world reads a
  // dozen of them at every trace row, so they are inline.
  uint32_t get(uint32_t offset, int width) const {
    check_field(offset, width);
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes_[offset + i];
    return v;
  }
  void put(uint32_t offset, int width, uint32_t value) {
    check_field(offset, width);
    for (int i = 0; i < width; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }
  // Without power the RAM forgets everything, the signature too; at the boot
  // that follows the platform writes the signature again.
  void lose_content() { bytes_.fill(0); }
  // Power comes to the RAM: every byte what the seeded source draws for this
  // power-up (the n-th of the run).
  void power_up(const RandomSource& random, uint64_t power_up_number) {
    for (uint32_t i = 0; i < kSize; i += 8) {
      const uint64_t word = random.bits(kGarbageStream, power_up_number * (kSize / 8) + i / 8);
      for (uint32_t b = 0; b < 8; ++b) bytes_[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
  }
  static constexpr uint64_t kGarbageStream = 0x7061676552414dull;  // "pageRAM"
  void write_signature() { put(kSignatureOffset, 4, kSignature); }

 private:
  static void check_field(uint32_t offset, int width) {
    if (width < 1 || width > 4 || offset > kSize - width) [[unlikely]] field_out_of_range();
  }
  [[noreturn]] static void field_out_of_range();
  std::array<uint8_t, kSize> bytes_{};
};

}  // namespace vh
