// A listener on the 1-Wire bus: it never answers a reset and never pulls a
// slot low (the bus is wired-AND), so the bus behaves as without it; it
// follows the master's commands and notes when a measurement went through
// as the driver publishes one: the battery monitor's registers in full and
// both reads of its sense byte after them, with the monitor there.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/hw/battery/ds2760.h"
#include "platform/hw/companion/one_wire_master.h"

namespace battsim::fuzz {

class OneWireSpy : public vh::OneWireSlave {
 public:
  // The measurement reads 14 bytes from the voltage register on.
  static constexpr uint8_t kMeasureAddress = 0x0C;
  static constexpr int kMeasureBytes = 14;
  static constexpr int kTemperatureByte = 12;  // its MSB, at 0x18
  // Then the sense resistor's byte, twice: the second read's reset vouches
  // for the first and for the registers.
  static constexpr uint8_t kSenseAddress = 0x34;

  void watch(const vh::Ds2760* monitor, std::function<void()> on_measurement) {
    monitor_ = monitor;
    on_measurement_ = std::move(on_measurement);
  }

  // The voltage register as the last full measurement read it (a shorter
  // read from the same address, as the parameter load makes, leaves it).
  int16_t voltage_register() const { return voltage_; }
  // The temperature register as that measurement read it.
  int16_t temperature_register() const { return temperature_; }

  bool bus_reset() override {
    state_ = State::Rom;
    present_at_reset_ = monitor_answers();
    return false;
  }
  uint8_t bus_touch(uint8_t sent) override {
    switch (state_) {
      case State::Rom: state_ = sent == vh::Ds2760::kSkipRom ? State::Function : State::Idle; break;
      case State::Function:
        command_ = sent;
        state_ = State::Address;
        break;
      case State::Address:
        address_ = sent;
        count_ = 0;
        state_ = State::Data;
        // Any other read or write between breaks a measurement off.
        if (!(command_ == vh::Ds2760::kReadData && address_ == kSenseAddress)) sense_reads_ = -1;
        break;
      case State::Data: data(); break;
      case State::Idle: break;
    }
    return 0xFF;
  }

 private:
  bool monitor_answers() const { return monitor_ != nullptr && monitor_->present(); }
  bool reading(uint8_t address) const { return command_ == vh::Ds2760::kReadData && address_ == address; }

  // The monitor answered this slot first and latched a register pair when
  // its MSB went out.
  void data() {
    if (reading(kMeasureAddress) && monitor_ != nullptr) {
      if (count_ == 0) reading_ = monitor_->voltage_register();
      if (count_ == kTemperatureByte) temperature_reading_ = monitor_->temperature_register();
    }
    ++count_;
    if (reading(kMeasureAddress) && count_ == kMeasureBytes) sense_reads_ = 0;
    // The measurement publishes once both sense bytes are in, the monitor's
    // presence at the reset before the second vouching for what came before.
    if (reading(kSenseAddress) && count_ == 1 && sense_reads_ >= 0 && ++sense_reads_ == 2) {
      sense_reads_ = -1;
      if (present_at_reset_) {
        voltage_ = reading_;
        temperature_ = temperature_reading_;
        if (on_measurement_) on_measurement_();
      }
    }
  }

  enum class State { Idle, Rom, Function, Address, Data };
  State state_ = State::Idle;
  uint8_t command_ = 0, address_ = 0;
  int count_ = 0;
  int sense_reads_ = -1;  // after a whole register read: sense bytes read since
  bool present_at_reset_ = false;
  int16_t voltage_ = 0, reading_ = 0, temperature_ = 0, temperature_reading_ = 0;
  const vh::Ds2760* monitor_ = nullptr;
  std::function<void()> on_measurement_;
};

}  // namespace battsim::fuzz
