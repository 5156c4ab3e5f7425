// The processor's GPIO block (PXA25x): 85 pins in three banks. An output pin's
// level is its output latch, changed only through the set and clear registers
// (a 1 changes that pin, a 0 changes nothing; both read as 0); an input pin's
// level is what the world drives on it. Edges of an input are latched in the
// edge-status register when their detection is enabled.
//
// Not modelled (deliberately):
//   - the pins' electrical side: drive strength, pull-ups, a contention between an output and the world
//   - alternate functions acting on the pins, but for the SSP port's, which pxa_ssp.h reads from here
//   - the falling and rising edges of outputs (edges are detected on inputs only)
//   - sleep-mode pin states (PGSR) and the pins' levels while the system is suspended
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/hw/device.h"
#include "platform/hw/random_source.h"

namespace vh {

class PxaGpio : public Device {
 public:
  static constexpr int kPins = 85;
  static constexpr uint32_t kSize = 0x6C;

  PxaGpio();

  uint32_t read32(uint32_t offset) override;
  void write32(uint32_t offset, uint32_t value) override;

  // The world's side.
  bool level(int pin) const;
  bool is_output(int pin) const { return bit(gpdr_, pin); }
  bool latch(int pin) const { return bit(latch_, pin); }
  int alternate_function(int pin) const;
  bool edge_detected(int pin) const { return bit(gedr_, pin); }
  void drive_input(int pin, bool level);
  // Sets an output latch as earlier software would have left it.
  void preset_latch(int pin, bool level) { set_bit(latch_, pin, level); }
  // The processor's reset at power-on: every pin an input with no alternate
  // function and no edge detection, every output latch clear.
  void power_on_reset();
  // What the boot loader and the platform's other drivers set up before the
  // battery driver loads: the pins of the memory bus, the serial ports, the
  // sound codec and the card socket get their functions and directions, some
  // plain outputs their levels, a button its edge detection.
  void boot_loader_setup();

  // The battery driver's pins (register_ownership.h): a store that changes
  // another pin's direction, level, function or edge detection is foreign.
  uint32_t foreign_change(uint32_t offset, uint32_t value) const override;

  // What a read of the write-only set and clear registers (GPSR, GPCR)
  // returns. The PXA25x manual names them write-only and does not say; QEMU's
  // PXA255 answers 0 (and logs a guest error). Zero is the default; PinLevels
  // answers the bank's levels, as GPLR does, and Random a word drawn from
  // `random` (which must outlive the block), so that a test can show what
  // code that reads them does then.
  enum class WriteOnlyRead { Zero, PinLevels, Random };
  void set_write_only_read(WriteOnlyRead how, const RandomSource* random = nullptr) {
    write_only_read_ = how;
    random_ = random;
  }

  // Called whenever a pin's level changes (after the change).
  std::vector<std::function<void(int pin, bool level)>> on_level_change;
  // Called for every pin whose alternate function a store changed (after it).
  std::vector<std::function<void(int pin, int function)>> on_function_change;
  // Called when an enabled edge is latched in the edge-status register.
  std::function<void(int pin)> on_edge;

 private:
  using Bank = std::array<uint32_t, 3>;
  static bool bit(const Bank& b, int pin) { return (b[pin / 32] >> (pin % 32)) & 1u; }
  static void set_bit(Bank& b, int pin, bool v) {
    uint32_t m = 1u << (pin % 32);
    b[pin / 32] = v ? (b[pin / 32] | m) : (b[pin / 32] & ~m);
  }
  // The levels of a bank's pins, one bit a pin (pins past the last read 0).
  uint32_t levels(uint32_t bank) const {
    static constexpr uint32_t kPinsInBank[3] = {~0u, ~0u, (1u << (kPins - 64)) - 1};
    return ((gpdr_[bank] & latch_[bank]) | (~gpdr_[bank] & input_[bank])) & kPinsInBank[bank];
  }
  // Runs `change`, then reports every pin whose level it changed, lowest first.
  template <typename F>
  void changing_levels(F change);

  Bank latch_{}, gpdr_{}, input_{}, grer_{}, gfer_{}, gedr_{};
  std::array<uint32_t, 6> gafr_{};
  uint32_t write_only_value(uint32_t bank);
  WriteOnlyRead write_only_read_ = WriteOnlyRead::Zero;
  const RandomSource* random_ = nullptr;
  uint64_t write_only_reads_ = 0;  // the index of the next random draw
  // The bits of each register the battery driver owns.
  Bank own_direction_{}, own_level_{}, own_rising_{}, own_falling_{}, own_edge_status_{};
  std::array<uint32_t, 6> own_function_{};
};

}  // namespace vh
