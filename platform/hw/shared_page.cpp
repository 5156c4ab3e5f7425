#include "platform/hw/shared_page.h"

#include <stdexcept>

namespace vh {

SharedPage::SharedPage() : Device("shared-page") { put(kSignatureOffset, 4, kSignature); }

uint32_t SharedPage::get(uint32_t offset, int width) const {
  if (width < 1 || width > 4 || offset + width > kSize) throw std::out_of_range("page field");
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint32_t{bytes_[offset + i]} << (8 * i);
  return v;
}

void SharedPage::put(uint32_t offset, int width, uint32_t value) {
  if (width < 1 || width > 4 || offset + width > kSize) throw std::out_of_range("page field");
  for (int i = 0; i < width; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace vh
