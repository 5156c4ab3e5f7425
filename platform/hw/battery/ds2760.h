// A DS2760-class Li-ion battery monitor: the only slave on the 1-Wire bus,
// inside the battery pack, measuring the cell it sits on.
//
// Bus side (OneWireSlave): a ROM command is taken only right after a reset
// with presence pulse — Read ROM 0x33 (the 64-bit ID: family 0x30, 48-bit
// serial, CRC8), Skip ROM 0xCC, Match ROM 0x55; Search ROM 0xF0 needs bit
// level triplets and is not modelled (the slave waits for the next reset).
// Then one function command and its address byte:
//   Read Data 0x69   streams memory from the address, one byte per read slot,
//                    until the next reset;
//   Write Data 0x6C  stores every further byte from the address on, until the
//                    next reset;
//   Copy Data 0x48   programs the whole 16-byte EEPROM block of the address
//                    from its shadow RAM;
//   Recall Data 0xB8 loads the block's shadow RAM from its EEPROM;
//   Lock 0x6A        locks the block for good when the LOCK bit is set.
// After Copy, Recall and Lock, and after anything it does not know, the slave
// leaves the bus alone until the next reset: every slot reads back as sent.
//
// Memory map and formats (hardware-notes.md):
//   0x00 protection (latched)   0x01 status (from EEPROM 0x31, read-only)
//   0x07 EEPROM register: EEC bit 7 (copy in progress), LOCK bit 6 (R/W),
//        BL1 bit 1, BL0 bit 0 (block locked)
//   0x08 special features (latched)
//   0x0C-0x0D voltage: cell terminal voltage, 4.88 mV units in bits 15..5,
//             0 to 4.75 V (clamps at the limit)
//   0x0E-0x0F current: 15.625 uV across the sense resistor per unit in bits
//             15..3, positive into the cell, less the offset bias in EEPROM 0x33
//   0x10-0x11 accumulated current (ACR): 6.25 uVh per unit, host-writable;
//             integrates the measured current over device time and clamps at
//             0x7FFF / 0x8000 (as the later parts do; the notes found none)
//   0x18-0x19 temperature: 0.125 degC units in bits 15..5, +-127 degC
//   0x20-0x2F, 0x30-0x3F EEPROM blocks 0 and 1 through their shadow RAM
//   others reserved: read 0, writes ignored; past 0xFF a read slot reads 1
// Reading a register's MSB latches MSB and LSB together for the rest of that
// Read Data. The registers follow the cell at the moment they are read.
//
// The converters are the chip's, not ideal ones (Converters below; each
// figure a setting, ideal() gives exact conversions):
//   * quantisation noise: each conversion adds a uniform draw of up to
//     +-1 unit (4.88 mV, 0.625 mA at 25 mOhm, 0.125 degC) before the value is
//     quantised, so a steady input reads one of two or three codes;
//   * current offset +1 unit (15.625 uV across the sense resistor) and gain
//     error +0.5 % of the reading, within the part's +-1 unit offset and
//     +-1 % gain class; the offset bias in EEPROM 0x33 is what a pack's
//     calibration would write to cancel the offset;
//   * the accumulated-current register integrates the measured current,
//     offset and gain error included (not the noise, which averages out), so
//     the counter drifts from the cell's true charge as a real one does;
//   * the unused low bits (5 of voltage and temperature, 3 of current) carry
//     whatever the converter left there: random per conversion.
// A conversion's draws are fixed for one conversion period (current and
// voltage 88 ms, temperature 220 ms), so two reads in one period agree, and
// come from the handheld's RandomSource: the same seed, the same readings.
//
// Copy Data takes the programming time tEEC from the address byte on (the
// model takes the 10 ms maximum unless told otherwise). During it EEC reads
// 1, writes to EEPROM addresses are ignored, and the EEPROM still holds its
// old bytes — a Recall in that time loads those stale bytes into the shadow.
// Every copy counts as one programming cycle (endurance 25,000).
//
// The shadow RAM is the chip's working copy: Read Data and Write Data reach
// only the shadow, and the chip itself works from it (the offset bias at
// 0x33). It holds what the last Write Data left until a Recall Data reloads
// it from the EEPROM; the EEPROM changes only by a Copy Data. The monitor is
// powered by its cell, not by the handheld, so neither a reset of the
// handheld nor a suspend nor the pack being taken out and put back touches
// the shadow: a pack can arrive with shadow bytes that another host wrote and
// never copied (write_shadow), and they stay until a recall or a copy.
//
// Not modelled (deliberately):
//   - Search ROM, a Match ROM of another id, and overdrive speed
//   - the protection circuit's switching (the protection register latches; the cell's own protection cuts at 2.5 V)
//   - the sleep mode (PMOD) and the special-feature register's PIO and PS pins
//   - the EEPROM wearing out: copies are counted, none fails
//   - the monitor's own power-up (a cell connected to it), which recalls both
//     blocks: the model's monitor is powered from its first moment to its last
//   - a copy cut by the monitor's own loss of power (cells half programmed):
//     only the cell's disconnection could cut it, and that is not modelled
//   - what a reserved address reads (not documented): 0 here
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <vector>

#include "platform/hw/battery/li_ion_cell.h"
#include "platform/hw/companion/one_wire_master.h"
#include "platform/hw/random_source.h"
#include "platform/kernel/scheduler.h"

namespace vh {

class Ds2760 : public OneWireSlave {
 public:
  static constexpr uint8_t kFamilyCode = 0x30;
  static constexpr uint8_t kReadRom = 0x33, kSkipRom = 0xCC, kMatchRom = 0x55, kSearchRom = 0xF0;
  static constexpr uint8_t kReadData = 0x69, kWriteData = 0x6C, kCopyData = 0x48,
                           kRecallData = 0xB8, kLock = 0x6A;
  static constexpr uint8_t kProtection = 0x00, kStatus = 0x01, kEepromReg = 0x07,
                           kSpecial = 0x08, kVoltage = 0x0C, kCurrent = 0x0E, kAcr = 0x10,
                           kTemperature = 0x18, kEepromBase = 0x20, kEepromEnd = 0x40,
                           kStatusDefault = 0x31, kCurrentOffsetBias = 0x33;
  static constexpr uint8_t kEec = 0x80, kLockEnable = 0x40;
  static constexpr int kBlockSize = 16, kBlocks = 2;
  static constexpr Nanos kCopyTimeMax = millis(10);
  static constexpr uint64_t kEnduranceCycles = 25000;
  static constexpr double kDefaultSenseOhm = 0.025;

  // The converters' imperfections, in register units (see above).
  struct Converters {
    double current_offset_units = 1.0;
    double current_gain_error = 0.005;  // fraction of the reading
    double voltage_noise_units = 1.0;   // peak of a uniform draw
    double current_noise_units = 1.0;
    double temperature_noise_units = 1.0;
    bool random_unused_bits = true;
    // Exact conversions: what the cell has, truncated to the register's unit.
    static Converters ideal() { return {0.0, 0.0, 0.0, 0.0, 0.0, false}; }
    bool operator==(const Converters&) const = default;
  };
  static constexpr Nanos kCurrentConversion = millis(88), kVoltageConversion = millis(88),
                         kTemperatureConversion = millis(220);

  // The 48-bit serial number of the ROM id (its first byte sent first).
  static constexpr uint64_t kDefaultSerial = 0x0000A1B2C3D4ull, kSerialMask = 0xFFFFFFFFFFFFull;

  Ds2760(const Scheduler& sched, LiIonCell& cell, uint64_t serial = kDefaultSerial);

  // --- Bus side ---
  bool bus_reset() override;
  uint8_t bus_touch(uint8_t sent) override;

  // --- The world's side ---
  // Off the bus: no presence pulse, nothing driven (the battery taken out).
  void set_present(bool present);
  bool present() const { return present_; }
  // Answers `slots` more byte exchanges, then is gone from the bus (a contact
  // that opens in the middle of a command).
  void vanish_after_bytes(uint64_t slots) { vanish_in_ = slots; }
  // A contact that opens for an instant: after `answered` more resets with a
  // presence pulse, the next `missed` resets find none (the monitor misses
  // them and ignores the bus until the next reset it answers); then it
  // answers again.
  void miss_resets(uint64_t answered, uint64_t missed = 1) {
    resets_before_miss_ = answered;
    resets_to_miss_ = missed;
  }
  // Loads bytes into the EEPROM and its shadow RAM from `address` (0x20-0x3F),
  // as a programmer would; throws std::out_of_range past the EEPROM.
  void load_eeprom(uint8_t address, const std::vector<uint8_t>& bytes);
  uint8_t eeprom(uint8_t address) const;  // the programmed byte
  uint8_t shadow(uint8_t address) const;  // the shadow RAM byte
  // Bytes another host left in the shadow RAM from `address` with a Write
  // Data it never copied (a pack programmed on a bench, a host reset between
  // its write and its copy): the EEPROM keeps its bytes. As a Write Data, it
  // changes nothing in a locked block or while a copy programs; throws
  // std::out_of_range past the EEPROM.
  void write_shadow(uint8_t address, const std::vector<uint8_t>& bytes);
  void set_copy_time(Nanos t) { copy_time_ = t; }
  // The converters' figures; the counter changes its rate from now on.
  // Figures that are not finite, a negative noise or a gain error of -100 %
  // or beyond are refused (false) and change nothing.
  bool set_converters(const Converters& c);
  const Converters& converters() const { return conv_; }
  // Where the converters' noise comes from (the handheld's; without one the
  // noise and the unused bits are 0).
  void set_random_source(const RandomSource* random) { random_ = random; }
  bool copy_in_progress() const;
  uint64_t eeprom_copies() const { return copies_[0] + copies_[1]; }
  uint64_t eeprom_copies(int block) const { return copies_.at(block); }
  // The sense resistor fitted in the pack (what the registers are measured
  // across); the EEPROM byte 0x34 is only the driver's record of it.
  void set_sense_resistor_ohm(double ohm);
  double sense_resistor_ohm() const { return sense_ohm_; }
  void set_acr_mah(double mah);
  void set_acr_register(int16_t raw);
  // Holds the voltage, current or temperature register (by its MSB address)
  // at a raw register value instead of the cell's, until released: a test's
  // way to put exact bytes in front of the driver.
  void hold_register(uint8_t msb_address, uint16_t raw);
  void release_registers() { held_.clear(); }
  double acr_mah() const;
  int16_t acr_register() const;
  int16_t voltage_register() const;
  int16_t current_register() const;
  int16_t temperature_register() const;
  const std::array<uint8_t, 8>& rom_id() const { return rom_; }
  // Another part: the ROM id with this serial number and its CRC (throws
  // std::invalid_argument beyond 48 bits).
  void set_serial(uint64_t serial);
  uint64_t serial() const;
  // A part whose etched CRC byte is `crc` (set after set_serial, which
  // etches the right one).
  void set_rom_crc(uint8_t crc) { rom_[7] = crc; }

  // The EEPROM image of a fresh 1400 mAh pack, 32 bytes from 0x20 (see the
  // .cpp for what each byte means).
  static std::vector<uint8_t> default_eeprom_image();
  static uint8_t crc8(const uint8_t* bytes, int n);

 private:
  enum class State { Idle, RomCommand, ReadRom, MatchRom, Function, Address, Reading, Writing };
  void integrate(Nanos duration, double ma);
  // The current as the converter measures it, in register units, before
  // noise and quantisation: gain error, offset and offset bias applied.
  double measured_current_units(double ma) const;
  // A conversion's noise draw in [-1, 1) and its unused low bits.
  double noise(uint64_t stream, Nanos period) const;
  uint16_t unused_bits(uint64_t stream, Nanos period, uint16_t mask) const;
  // Finishes a copy whose programming time has passed.
  void settle() const {
    if (copying_) [[unlikely]] finish_copy_if_due();
  }
  [[gnu::noinline]] void finish_copy_if_due() const;
  // Out of line, so that the byte-by-byte states keep the exchange short.
  [[gnu::noinline]] uint8_t take_address(uint8_t sent);
  // A byte in any state but Reading.
  [[gnu::noinline]] uint8_t touch_in_state(uint8_t sent);
  // A byte of a Write Data: stored at the address, which moves on.
  [[gnu::noinline]] uint8_t write_slot(uint8_t sent);
  // A read slot's byte: the EEPROM's shadow, a register latched in this
  // Read Data and a reserved address at once, anything else (a latch, a copy
  // to settle) by read_memory, out of line.
  uint8_t read_byte(uint8_t address) {
    if (!copying_) [[likely]] {
      if (in_eeprom(address)) return shadow_[address - kEepromBase];
      if (is_latched_lsb(address)) return regs_[address];
      if (reserved(address)) return 0x00;
    }
    return read_memory(address);
  }
  // The addresses below the EEPROM that hold a register (the map above).
  static constexpr uint32_t kRegisterAddresses =
      1u << kProtection | 1u << kStatus | 1u << kEepromReg | 1u << kSpecial | 3u << kVoltage |
      3u << kCurrent | 3u << kAcr | 3u << kTemperature;
  static bool reserved(uint8_t address) {
    return address < kEepromBase ? !((kRegisterAddresses >> address) & 1u) : address >= kEepromEnd;
  }
  [[gnu::noinline]] uint8_t read_memory(uint8_t address);
  // The LSB of a 16-bit register whose MSB this Read Data has latched.
  bool is_latched_lsb(uint8_t address) const {
    // Only the 16-bit registers have bits in latched_, so an odd address
    // below the EEPROM with its bit set is one of their LSBs.
    return address < kEepromBase && (address & 1) && (latched_ & latched_bit(address));
  }
  void write_byte(uint8_t address, uint8_t value);
  // Latches a 16-bit register (by its MSB address) for the rest of the Read
  // Data, and returns what it latched.
  int16_t latch(uint8_t msb_address);
  void copy_block(uint8_t address);
  void recall_block(uint8_t address);
  static int block_of(uint8_t address) { return (address - kEepromBase) / kBlockSize; }
  static bool in_eeprom(uint8_t address) { return address >= kEepromBase && address < kEepromEnd; }

  const Scheduler& sched_;
  LiIonCell& cell_;
  std::array<uint8_t, 8> rom_{};
  bool present_ = true;
  uint64_t vanish_in_ = UINT64_MAX;
  uint64_t resets_before_miss_ = 0, resets_to_miss_ = 0;
  State state_ = State::Idle;
  uint8_t command_ = 0;
  int index_ = 0;
  int address_ = 0;
  std::array<uint8_t, 256> regs_{};            // the non-EEPROM registers, as latched
  // The 16-bit registers latched in this Read Data, a bit each (by MSB
  // address / 2, which the LSB address shares).
  uint32_t latched_ = 0;
  static uint32_t latched_bit(uint8_t address) { return 1u << (address / 2); }
  mutable std::array<uint8_t, 32> eeprom_{};
  std::array<uint8_t, 32> shadow_{};
  mutable bool copying_ = false;
  mutable int copy_block_ = 0;
  mutable Nanos copy_done_ = 0;
  mutable std::array<uint8_t, kBlockSize> copy_data_{};
  Nanos copy_time_ = kCopyTimeMax;
  std::array<uint64_t, 2> copies_{};
  std::array<bool, 2> locked_{};
  double sense_ohm_ = kDefaultSenseOhm;
  double acr_units_ = 0.0;  // ACR units with their fraction
  std::map<uint8_t, uint16_t> held_;
  const uint16_t* held(uint8_t msb_address) const {
    if (held_.empty()) [[likely]] return nullptr;
    auto it = held_.find(msb_address);
    return it == held_.end() ? nullptr : &it->second;
  }
  Converters conv_;
  bool exact_ = conv_ == Converters::ideal();  // conversions without imperfections
  const RandomSource* random_ = nullptr;
};

}  // namespace vh
