// The shared battery status page: 4096 bytes of RAM at 0xAFFFE000 that the
// platform keeps for its drivers. The platform writes the page signature at
// boot; every other byte is as the platform left it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/hw/device.h"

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
  void write_signature() { put(kSignatureOffset, 4, kSignature); }

 private:
  static void check_field(uint32_t offset, int width) {
    if (width < 1 || width > 4 || offset > kSize - width) [[unlikely]] field_out_of_range();
  }
  [[noreturn]] static void field_out_of_range();
  std::array<uint8_t, kSize> bytes_{};
};

}  // namespace vh
