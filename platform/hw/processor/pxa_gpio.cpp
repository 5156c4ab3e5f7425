#include "platform/hw/processor/pxa_gpio.h"

#include <bit>

#include "platform/hw/processor/pxa_boot_pins.h"

namespace vh {

namespace {
// Register offsets: three banks each, 4 bytes apart.
constexpr uint32_t kGplr = 0x00, kGpdr = 0x0C, kGpsr = 0x18, kGpcr = 0x24, kGrer = 0x30,
                   kGfer = 0x3C, kGedr = 0x48, kGafr = 0x54;

bool in_bank_range(uint32_t offset, uint32_t base) { return offset >= base && offset < base + 12; }

// The battery driver's share of each pin it uses: its direction, its output
// latch (through the set and clear registers), its function field, and its
// edge detection. GPIO 74's function field is cleared at suspend although
// the driver drives that pin no other way.
struct PinShare {
  int pin;
  bool direction, level, function, rising, edge_status;
};
constexpr PinShare kDriverPins[] = {
    {0, false, false, false, false, true},   // the power button's latched edge, cleared around a forced suspend
    {2, false, false, false, true, false},   // the option pack's edge detection (control code 4)
    {3, true, false, true, false, false},    // made a plain input at start-up
    {23, true, true, true, false, false},    // SSP clock
    {24, true, true, true, false, false},    // SSP frame
    {25, true, true, true, false, false},    // SSP transmit
    {26, true, true, true, false, false},    // SSP receive
    {27, true, true, true, false, false},    // SSP external clock
    {42, true, true, false, false, false},   // parked high at suspend
    {59, false, true, false, false, false},  // the pack-supply line (the platform configures it)
    {60, true, true, true, false, false},    // the SD slot's power
    {64, true, false, true, false, false},   // made a plain output at start-up, never driven
    {65, true, true, true, false, false},    // the charger enable
    {66, true, true, true, false, false},    // raised once at the first time-out pass
    {68, true, true, true, false, false},    // charge path
    {73, true, true, true, false, false},    // charge path
    {74, false, false, true, false, false},  // its function field, cleared at suspend
    {77, true, true, true, false, false},    // charge path
};


uint32_t pin_bit(int pin) { return 1u << (pin % 32); }
uint32_t function_field(int pin, uint32_t function) { return function << (2 * (pin % 16)); }
}  // namespace

PxaGpio::PxaGpio() : Device("pxa-gpio") {
  set_owns_bits();
  for (const PinShare& p : kDriverPins) {
    const int bank = p.pin / 32;
    if (p.direction) own_direction_[bank] |= pin_bit(p.pin);
    if (p.level) own_level_[bank] |= pin_bit(p.pin);
    if (p.rising) own_rising_[bank] |= pin_bit(p.pin);
    if (p.edge_status) own_edge_status_[bank] |= pin_bit(p.pin);
    if (p.function) own_function_[p.pin / 16] |= function_field(p.pin, 3);
  }
  boot_loader_setup();
}

void PxaGpio::boot_loader_setup() {
  changing_levels([&] {
    for (const BootPin& p : kBootPins) {
      set_bit(gpdr_, p.pin, p.output);
      set_bit(latch_, p.pin, p.high);
      set_bit(grer_, p.pin, p.rising);
      set_bit(gfer_, p.pin, p.falling);
      uint32_t& fields = gafr_[p.pin / 16];
      fields = (fields & ~function_field(p.pin, 3)) | function_field(p.pin, static_cast<uint32_t>(p.function));
    }
  });
}

uint32_t PxaGpio::foreign_change(uint32_t offset, uint32_t value) const {
  const uint32_t bank = (offset % 12) / 4;
  if (in_bank_range(offset, kGpdr)) return (gpdr_[bank] ^ value) & ~own_direction_[bank];
  if (in_bank_range(offset, kGpsr)) return value & ~latch_[bank] & ~own_level_[bank];
  if (in_bank_range(offset, kGpcr)) return value & latch_[bank] & ~own_level_[bank];
  if (in_bank_range(offset, kGrer)) return (grer_[bank] ^ value) & ~own_rising_[bank];
  if (in_bank_range(offset, kGfer)) return (gfer_[bank] ^ value) & ~own_falling_[bank];
  if (in_bank_range(offset, kGedr)) return value & gedr_[bank] & ~own_edge_status_[bank];
  if (offset >= kGafr && offset < kGafr + 24) {
    const uint32_t index = (offset - kGafr) / 4;
    return (gafr_[index] ^ value) & ~own_function_[index];
  }
  return 0;  // GPLR ignores stores
}

bool PxaGpio::level(int pin) const { return is_output(pin) ? latch(pin) : bit(input_, pin); }

int PxaGpio::alternate_function(int pin) const {
  return static_cast<int>((gafr_[pin / 16] >> (2 * (pin % 16))) & 3u);
}

// A listener may itself change levels, so the banks are looked at again after
// each report: every pin is judged by its level when its turn comes.
template <typename F>
void PxaGpio::changing_levels(F change) {
  const Bank before{levels(0), levels(1), levels(2)};
  change();
  for (uint32_t bank = 0; bank < 3; ++bank) {
    uint32_t reported = 0;  // the pins up to the one reported last
    while (uint32_t changed = (levels(bank) ^ before[bank]) & ~reported) {
      int bit = std::countr_zero(changed);
      int pin = static_cast<int>(bank) * 32 + bit;
      for (auto& f : on_level_change) f(pin, level(pin));
      reported = bit == 31 ? ~0u : (2u << bit) - 1;
    }
  }
}

void PxaGpio::power_on_reset() {
  changing_levels([&] {
    latch_ = gpdr_ = grer_ = gfer_ = gedr_ = Bank{};
    gafr_ = {};
  });
}

uint32_t PxaGpio::read32(uint32_t offset) {
  uint32_t bank = (offset % 12) / 4;
  if (in_bank_range(offset, kGplr)) return levels(bank);
  if (in_bank_range(offset, kGpdr)) return gpdr_[bank];
  if (in_bank_range(offset, kGpsr) || in_bank_range(offset, kGpcr)) return write_only_value(bank);
  if (in_bank_range(offset, kGrer)) return grer_[bank];
  if (in_bank_range(offset, kGfer)) return gfer_[bank];
  if (in_bank_range(offset, kGedr)) return gedr_[bank];
  if (offset >= kGafr && offset < kGafr + 24) return gafr_[(offset - kGafr) / 4];
  return 0;
}

uint32_t PxaGpio::write_only_value(uint32_t bank) {
  constexpr uint64_t kStream = 0x6770737263ull;  // "gpsrc"
  switch (write_only_read_) {
    case WriteOnlyRead::PinLevels: return levels(bank);
    case WriteOnlyRead::Random:
      return random_ ? static_cast<uint32_t>(random_->bits(kStream, write_only_reads_++)) : 0;
    case WriteOnlyRead::Zero: break;
  }
  return 0;
}

void PxaGpio::write32(uint32_t offset, uint32_t value) {
  uint32_t bank = (offset % 12) / 4;
  if (in_bank_range(offset, kGpdr)) {
    changing_levels([&] { gpdr_[bank] = value; });
  } else if (in_bank_range(offset, kGpsr)) {
    changing_levels([&] { latch_[bank] |= value; });
  } else if (in_bank_range(offset, kGpcr)) {
    changing_levels([&] { latch_[bank] &= ~value; });
  } else if (in_bank_range(offset, kGrer)) {
    grer_[bank] = value;
  } else if (in_bank_range(offset, kGfer)) {
    gfer_[bank] = value;
  } else if (in_bank_range(offset, kGedr)) {
    gedr_[bank] &= ~value;  // write 1 to clear
  } else if (offset >= kGafr && offset < kGafr + 24) {
    uint32_t index = (offset - kGafr) / 4;
    uint32_t changed = gafr_[index] ^ value;
    gafr_[index] = value;
    for (int field = 0; field < 16 && changed != 0; ++field, changed >>= 2) {
      if ((changed & 3u) == 0) continue;
      int pin = static_cast<int>(index) * 16 + field;
      for (auto& f : on_function_change) f(pin, alternate_function(pin));
    }
  }
  // GPLR is read-only.
}

void PxaGpio::drive_input(int pin, bool high) {
  bool was = bit(input_, pin);
  if (was == high) return;
  changing_levels([&] { set_bit(input_, pin, high); });
  if (is_output(pin)) return;
  bool edge = high ? bit(grer_, pin) : bit(gfer_, pin);
  if (edge) {
    set_bit(gedr_, pin, true);
    if (on_edge) on_edge(pin);
  }
}

}  // namespace vh
