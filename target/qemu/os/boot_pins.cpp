// The boot loader's pin set-up, stored as the layer's own accesses before a
// program runs the driver: QEMU's GPIO block starts from its reset (every pin
// an input, no function), the virtual handheld's from what a boot loader and
// the platform's other drivers leave. With the same table on both, the
// driver's read-modify-writes read the same words on both.
#include "platform/hw/processor/pxa_boot_pins.h"
#include "target/qemu/os/layer.h"

namespace {
const uint32_t kGpio = 0xB4E00000u;
const uint32_t kGpdr = 0x0C, kGpsr = 0x18, kGpcr = 0x24, kGrer = 0x30, kGfer = 0x3C, kGafr = 0x54;

void SetBit(uint32_t base, int pin, bool on) {
  const uint32_t address = kGpio + base + 4u * static_cast<uint32_t>(pin / 32);
  const uint32_t bit = 1u << (pin % 32);
  pxa::Write(address, on ? pxa::Read(address) | bit : pxa::Read(address) & ~bit);
}
}  // namespace

void SetUpBootLoaderPins() {
  LayerAccessBegin();
  for (const vh::BootPin& p : vh::kBootPins) {
    const uint32_t bit = 1u << (p.pin % 32), bank = 4u * static_cast<uint32_t>(p.pin / 32);
    pxa::Write(kGpio + (p.high ? kGpsr : kGpcr) + bank, bit);
    SetBit(kGpdr, p.pin, p.output);
    SetBit(kGrer, p.pin, p.rising);
    SetBit(kGfer, p.pin, p.falling);
    const uint32_t fields = kGpio + kGafr + 4u * static_cast<uint32_t>(p.pin / 16);
    const uint32_t shift = 2u * static_cast<uint32_t>(p.pin % 16);
    pxa::Write(fields, (pxa::Read(fields) & ~(3u << shift)) | (static_cast<uint32_t>(p.function) << shift));
  }
  LayerAccessEnd();
}
