#include "platform/hw/battery/ds2760.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vh {

namespace {
constexpr double kVoltageUnitMv = 4.88;
constexpr int kVoltageMaxRaw = 973;          // 4.75 V
constexpr double kCurrentUnitMv = 0.015625;  // across the sense resistor
constexpr int kCurrentMinRaw = -4096, kCurrentMaxRaw = 4095;
constexpr double kAcrUnitMvh = 0.00625;
constexpr double kTemperatureUnitC = 0.125;
constexpr int kTemperatureMaxRaw = 1016;  // 127 degC
constexpr double kNanosPerHour = 3600.0 * kNanosPerSecond;

// Streams of the handheld's RandomSource that the converters draw from.
enum Stream : uint64_t {
  kVoltageNoise = 0x2760'0001,
  kCurrentNoise,
  kTemperatureNoise,
  kVoltageBits,
  kCurrentBits,
  kTemperatureBits,
};
constexpr uint16_t kVoltageUnused = 0x1F, kCurrentUnused = 0x07, kTemperatureUnused = 0x1F;

uint8_t msb(int16_t v) { return static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8); }
uint8_t lsb(int16_t v) { return static_cast<uint8_t>(static_cast<uint16_t>(v)); }
}  // namespace

// The EEPROM of a fresh 1400 mAh pack with a 25 mOhm sense resistor. Capacity
// in the cold follows the usual LiCoO2 figures (about 85 % at 0 degC, 92 % at
// 10 degC of the room value); the empty points are the charge left when the
// cell reaches its cut-off under the system's load, larger in the cold.
//   0x20-0x21 04 A6  full capacity at 0 degC: 1190 mAh
//   0x22      62     +98  -> 1288 mAh at 10 degC
//   0x23      46     +70  -> 1358 mAh at 20 degC
//   0x24      2A     +42  -> 1400 mAh at 30 degC
//   0x25      00     +0   -> 1400 mAh at 40 degC
//   0x26      00     cycles / 10: none yet
//   0x27-0x28 00 00  lifetime discharge / 20 mAh: none yet
//   0x29-0x2F 00     free
//   0x30      03     protection default: charge and discharge enabled
//   0x31      00     status default
//   0x32      00     free
//   0x33      00     current offset bias: none
//   0x34      64     sense resistor 100 x 0.25 mOhm = 25 mOhm
//   0x35-0x36 00     free
//   0x37      64     active empty 0 degC - 10 degC: 100 -> 250 mAh at 0 degC
//   0x38      3C     active empty 10 - 20 degC: 60   -> 150 mAh at 10 degC
//   0x39      00     active empty 20 - 30 degC: 0 (90 mAh at 20 degC), and
//                    design capacity / 10: 0 stands for 1400 mAh
//   0x3A      5A     active empty at 30 degC: 90 mAh (always 0 at 40 degC)
//   0x3B      32     empty 0 - 10 degC: 50  -> 120 mAh at 0 degC
//   0x3C      1E     empty 10 - 20 degC: 30 -> 70 mAh at 10 degC
//   0x3D      0F     empty 20 - 30 degC: 15 -> 40 mAh at 20 degC
//   0x3E      05     empty 30 - 40 degC: 5  -> 25 mAh at 30 degC
//   0x3F      14     empty at 40 degC: 20 mAh
std::vector<uint8_t> Ds2760::default_eeprom_image() {
  return {0x04, 0xA6, 0x62, 0x46, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x64, 0x00,
          0x00, 0x64, 0x3C, 0x00, 0x5A, 0x32, 0x1E, 0x0F, 0x05, 0x14};
}

uint8_t Ds2760::crc8(const uint8_t* bytes, int n) {
  // Dallas/Maxim CRC8, x^8 + x^5 + x^4 + 1, bits in the order they go on the bus.
  uint8_t crc = 0;
  for (int i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      bool mix = (crc ^ b) & 1u;
      crc >>= 1;
      if (mix) crc ^= 0x8C;
      b >>= 1;
    }
  }
  return crc;
}

Ds2760::Ds2760(const Scheduler& sched, LiIonCell& cell, uint64_t serial)
    : sched_(sched), cell_(cell) {
  set_serial(serial);
  load_eeprom(kEepromBase, default_eeprom_image());
  cell_.on_integrate([this](Nanos d, double ma) { integrate(d, ma); });
  // A fresh pack's counter starts from the cell's charge.
  set_acr_mah(cell_.charge_mah());
}

void Ds2760::set_serial(uint64_t serial) {
  if ((serial & ~kSerialMask) != 0) throw std::invalid_argument("the monitor's serial number has 48 bits");
  rom_[0] = kFamilyCode;
  for (int i = 0; i < 6; ++i) rom_[1 + i] = static_cast<uint8_t>(serial >> (8 * i));
  rom_[7] = crc8(rom_.data(), 7);
}

uint64_t Ds2760::serial() const {
  uint64_t serial = 0;
  for (int i = 0; i < 6; ++i) serial |= static_cast<uint64_t>(rom_[1 + i]) << (8 * i);
  return serial;
}

// --- Measurements ---

double Ds2760::measured_current_units(double ma) const {
  // The voltage across the sense resistor, with the converter's gain error
  // and offset, less the offset bias, which the chip takes from its shadow RAM.
  return ma * (1.0 + conv_.current_gain_error) * sense_ohm_ / kCurrentUnitMv +
         conv_.current_offset_units - static_cast<int8_t>(shadow_[kCurrentOffsetBias - kEepromBase]);
}

double Ds2760::noise(uint64_t stream, Nanos period) const {
  if (random_ == nullptr) return 0.0;
  return random_->symmetric(stream, static_cast<uint64_t>(sched_.now() / period));
}

uint16_t Ds2760::unused_bits(uint64_t stream, Nanos period, uint16_t mask) const {
  if (random_ == nullptr || !conv_.random_unused_bits) return 0;
  return static_cast<uint16_t>(random_->bits(stream, static_cast<uint64_t>(sched_.now() / period)) & mask);
}

bool Ds2760::set_converters(const Converters& c) {
  const double figures[] = {c.current_offset_units, c.current_gain_error, c.voltage_noise_units,
                            c.current_noise_units, c.temperature_noise_units};
  for (double f : figures) {
    if (!std::isfinite(f) || std::fabs(f) > 1000.0) return false;
  }
  if (c.voltage_noise_units < 0 || c.current_noise_units < 0 || c.temperature_noise_units < 0 ||
      c.current_gain_error <= -1.0) {
    return false;
  }
  cell_.advance();  // the charge so far was counted at the old rate
  conv_ = c;
  exact_ = conv_ == Converters::ideal();
  return true;
}

void Ds2760::integrate(Nanos duration, double ma) {
  // The counter adds up the measured current (the noise averages out).
  double current_units = measured_current_units(ma);
  double units_per_hour = current_units * kCurrentUnitMv / kAcrUnitMvh;
  acr_units_ += units_per_hour * static_cast<double>(duration) / kNanosPerHour;
  acr_units_ = std::clamp(acr_units_, -32768.0, 32767.0);
}

void Ds2760::set_sense_resistor_ohm(double ohm) {
  if (!(ohm > 0.0) || !std::isfinite(ohm)) return;
  cell_.advance();
  sense_ohm_ = ohm;
}

void Ds2760::set_acr_mah(double mah) {
  if (!std::isfinite(mah)) return;
  cell_.advance();
  acr_units_ = std::clamp(mah * sense_ohm_ / kAcrUnitMvh, -32768.0, 32767.0);
}

void Ds2760::set_acr_register(int16_t raw) {
  cell_.advance();
  acr_units_ = raw;
}

void Ds2760::hold_register(uint8_t msb_address, uint16_t raw) {
  if (msb_address != kVoltage && msb_address != kCurrent && msb_address != kTemperature) {
    throw std::invalid_argument("only the voltage, current and temperature registers can be held");
  }
  held_[msb_address] = raw;
}

double Ds2760::acr_mah() const { return acr_register() * kAcrUnitMvh / sense_ohm_; }

int16_t Ds2760::acr_register() const {
  cell_.advance();
  return static_cast<int16_t>(std::floor(acr_units_));
}

int16_t Ds2760::voltage_register() const {
  if (const uint16_t* raw = held(kVoltage)) [[unlikely]] return static_cast<int16_t>(*raw);
  double units = cell_.terminal_mv() / kVoltageUnitMv +
                 conv_.voltage_noise_units * noise(kVoltageNoise, kVoltageConversion);
  int raw = static_cast<int>(std::floor(units));
  raw = std::clamp(raw, 0, kVoltageMaxRaw);
  return static_cast<int16_t>((raw << 5) | unused_bits(kVoltageBits, kVoltageConversion, kVoltageUnused));
}

int16_t Ds2760::current_register() const {
  if (const uint16_t* raw = held(kCurrent)) [[unlikely]] return static_cast<int16_t>(*raw);
  int raw;
  if (exact_) {
    // Exact: the true current truncated, then the bias subtracted.
    raw = static_cast<int>(std::trunc(cell_.current_ma() * sense_ohm_ / kCurrentUnitMv));
    raw -= static_cast<int8_t>(shadow_[kCurrentOffsetBias - kEepromBase]);
  } else {
    double units = measured_current_units(cell_.current_ma()) +
                   conv_.current_noise_units * noise(kCurrentNoise, kCurrentConversion);
    raw = static_cast<int>(std::floor(units));
  }
  raw = std::clamp(raw, kCurrentMinRaw, kCurrentMaxRaw);
  return static_cast<int16_t>(raw * 8 + unused_bits(kCurrentBits, kCurrentConversion, kCurrentUnused));
}

int16_t Ds2760::temperature_register() const {
  if (const uint16_t* raw = held(kTemperature)) [[unlikely]] return static_cast<int16_t>(*raw);
  double units = cell_.temperature_c() / kTemperatureUnitC +
                 conv_.temperature_noise_units * noise(kTemperatureNoise, kTemperatureConversion);
  int raw = static_cast<int>(std::floor(units));
  raw = std::clamp(raw, -kTemperatureMaxRaw, kTemperatureMaxRaw);
  return static_cast<int16_t>(raw * 32 + unused_bits(kTemperatureBits, kTemperatureConversion, kTemperatureUnused));
}

// --- EEPROM ---

void Ds2760::finish_copy_if_due() const {
  if (sched_.now() >= copy_done_) {
    std::copy(copy_data_.begin(), copy_data_.end(), eeprom_.begin() + copy_block_ * kBlockSize);
    copying_ = false;
  }
}

bool Ds2760::copy_in_progress() const {
  settle();
  return copying_;
}

void Ds2760::load_eeprom(uint8_t address, const std::vector<uint8_t>& bytes) {
  if (!in_eeprom(address) || address + bytes.size() > kEepromEnd) {
    throw std::out_of_range("battery EEPROM image outside 0x20-0x3F");
  }
  // A copy still programming is finished first, so that it cannot land over
  // the image afterwards.
  if (copying_) copy_done_ = sched_.now();
  settle();
  for (size_t i = 0; i < bytes.size(); ++i) {
    eeprom_[address - kEepromBase + i] = bytes[i];
    shadow_[address - kEepromBase + i] = bytes[i];
  }
  regs_[kStatus] = eeprom_[kStatusDefault - kEepromBase];
}

uint8_t Ds2760::eeprom(uint8_t address) const {
  if (!in_eeprom(address)) throw std::out_of_range("not an EEPROM address");
  settle();
  return eeprom_[address - kEepromBase];
}

void Ds2760::write_shadow(uint8_t address, const std::vector<uint8_t>& bytes) {
  if (!in_eeprom(address) || address + bytes.size() > kEepromEnd) {
    throw std::out_of_range("shadow bytes outside 0x20-0x3F");
  }
  for (size_t i = 0; i < bytes.size(); ++i) write_byte(static_cast<uint8_t>(address + i), bytes[i]);
}

uint8_t Ds2760::shadow(uint8_t address) const {
  if (!in_eeprom(address)) throw std::out_of_range("not an EEPROM address");
  return shadow_[address - kEepromBase];
}

void Ds2760::copy_block(uint8_t address) {
  settle();
  if (!in_eeprom(address) || copying_) return;
  int block = block_of(address);
  if (locked_[block]) return;
  copying_ = true;
  copy_block_ = block;
  copy_done_ = sched_.now() + copy_time_;
  std::copy_n(shadow_.begin() + block * kBlockSize, kBlockSize, copy_data_.begin());
  ++copies_[block];
}

void Ds2760::recall_block(uint8_t address) {
  settle();
  if (!in_eeprom(address)) return;
  int block = block_of(address);
  // While the block is being programmed its cells still hold the old bytes.
  std::copy_n(eeprom_.begin() + block * kBlockSize, kBlockSize, shadow_.begin() + block * kBlockSize);
}

// --- Memory ---

int16_t Ds2760::latch(uint8_t msb_address) {
  int16_t v = 0;
  switch (msb_address) {
    case kVoltage: v = voltage_register(); break;
    case kCurrent: v = current_register(); break;
    case kAcr: v = acr_register(); break;
    case kTemperature: v = temperature_register(); break;
    default: return 0;  // not a 16-bit register: never asked
  }
  regs_[msb_address] = msb(v);
  regs_[msb_address + 1] = lsb(v);
  latched_ |= latched_bit(msb_address);
  return v;
}

uint8_t Ds2760::read_memory(uint8_t address) {
  settle();
  if (in_eeprom(address)) return shadow_[address - kEepromBase];
  switch (address) {
    case kVoltage: case kCurrent: case kAcr: case kTemperature:
      return msb(latch(address));
    case kVoltage + 1: case kCurrent + 1: case kAcr + 1: case kTemperature + 1:
      if (!(latched_ & latched_bit(address))) return lsb(latch(static_cast<uint8_t>(address - 1)));
      return regs_[address];
    case kProtection: case kStatus: case kSpecial:
      return regs_[address];
    case kEepromReg: {
      uint8_t v = regs_[kEepromReg] & kLockEnable;
      if (copying_) v |= kEec;
      if (locked_[0]) v |= 0x01;
      if (locked_[1]) v |= 0x02;
      return v;
    }
    default:
      return 0x00;
  }
}

void Ds2760::write_byte(uint8_t address, uint8_t value) {
  settle();
  if (in_eeprom(address)) {
    if (copying_ || locked_[block_of(address)]) return;
    shadow_[address - kEepromBase] = value;
    return;
  }
  switch (address) {
    case kProtection: case kSpecial:
      regs_[address] = value;
      break;
    case kEepromReg:
      regs_[kEepromReg] = value & kLockEnable;
      break;
    case kAcr: case kAcr + 1: {
      int16_t r = acr_register();
      uint16_t u = static_cast<uint16_t>(r);
      u = address == kAcr ? static_cast<uint16_t>((u & 0x00FF) | (value << 8))
                          : static_cast<uint16_t>((u & 0xFF00) | value);
      acr_units_ = static_cast<int16_t>(u);
      break;
    }
    default:
      break;  // read-only or reserved
  }
}

// --- The bus ---

void Ds2760::set_present(bool present) {
  present_ = present;
  if (!present) state_ = State::Idle;
}

bool Ds2760::bus_reset() {
  if (!present_) return false;
  if (resets_to_miss_ > 0) [[unlikely]] {
    if (resets_before_miss_ == 0) {
      --resets_to_miss_;
      state_ = State::Idle;
      return false;
    }
    --resets_before_miss_;
  }
  state_ = State::RomCommand;
  return true;
}

// The address byte of a function command: where it reads or writes from, or
// the block it copies, recalls or locks. The slave drives nothing in it.
uint8_t Ds2760::take_address(uint8_t sent) {
  address_ = sent;
  state_ = State::Idle;
  switch (command_) {
    case kReadData:
      latched_ = 0;
      state_ = State::Reading;
      break;
    case kWriteData: state_ = State::Writing; break;
    case kCopyData: copy_block(sent); break;
    case kRecallData: recall_block(sent); break;
    case kLock:
      if ((regs_[kEepromReg] & kLockEnable) && in_eeprom(sent)) {
        settle();
        if (!copying_) locked_[block_of(sent)] = true;
        regs_[kEepromReg] &= static_cast<uint8_t>(~kLockEnable);
      }
      break;
    default: break;
  }
  return 0xFF;
}

uint8_t Ds2760::bus_touch(uint8_t sent) {
  // Off the bus the monitor is idle (set_present, bus_reset), so the switch
  // alone leaves the bus alone; only a contact about to open needs a look.
  if (vanish_in_ != UINT64_MAX) [[unlikely]] {
    if (!present_) return 0xFF;
    if (vanish_in_ == 0) {
      vanish_in_ = UINT64_MAX;
      set_present(false);
      return 0xFF;
    }
    --vanish_in_;
  }
  // Most bytes are read slots of a Read Data, or go by an idle monitor; the
  // other states are out of line, so that these save no registers.
  if (state_ == State::Reading) [[likely]] {
    if (address_ > 0xFF) return 0xFF;
    return read_byte(static_cast<uint8_t>(address_++));
  }
  if (state_ == State::Idle) return 0xFF;
  return touch_in_state(sent);
}

uint8_t Ds2760::touch_in_state(uint8_t sent) {
  switch (state_) {
    case State::Reading:
    case State::Idle:
      return 0xFF;
    case State::RomCommand:
      switch (sent) {
        case kReadRom: state_ = State::ReadRom; index_ = 0; break;
        case kSkipRom: state_ = State::Function; break;
        case kMatchRom: state_ = State::MatchRom; index_ = 0; break;
        default: state_ = State::Idle; break;  // Search ROM and unknown commands
      }
      return 0xFF;
    case State::ReadRom: {
      uint8_t out = rom_[index_++];
      if (index_ == 8) state_ = State::Function;
      return out;
    }
    case State::MatchRom:
      if (sent != rom_[index_++]) {
        state_ = State::Idle;
      } else if (index_ == 8) {
        state_ = State::Function;
      }
      return 0xFF;
    case State::Function:
      command_ = sent;
      state_ = (sent == kReadData || sent == kWriteData || sent == kCopyData ||
                sent == kRecallData || sent == kLock)
                   ? State::Address
                   : State::Idle;
      return 0xFF;
    case State::Address:
      return take_address(sent);
    case State::Writing:
      return write_slot(sent);
  }
  return 0xFF;
}

uint8_t Ds2760::write_slot(uint8_t sent) {
  if (address_ <= 0xFF) write_byte(static_cast<uint8_t>(address_++), sent);
  return 0xFF;
}

}  // namespace vh
