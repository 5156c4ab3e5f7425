// A listener on the 1-Wire bus: it never answers a reset and never pulls a
// slot low (the bus is wired-AND), so the bus behaves as without it; it
// follows the master's commands and notes when a full measurement read of the
// battery monitor's registers went through while the monitor was there.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/hw/ds2760.h"
#include "platform/hw/one_wire_master.h"

namespace battsim::fuzz {

class OneWireSpy : public vh::OneWireSlave {
 public:
  // The measurement reads 14 bytes from the voltage register on.
  static constexpr uint8_t kMeasureAddress = 0x0C;
  static constexpr int kMeasureBytes = 14;

  void watch(const vh::Ds2760* monitor, std::function<void()> on_measurement) {
    monitor_ = monitor;
    on_measurement_ = std::move(on_measurement);
  }

  // The voltage register as the last full measurement read it (a shorter
  // read from the same address, as the parameter load makes, leaves it).
  int16_t voltage_register() const { return voltage_; }

  bool bus_reset() override {
    state_ = State::Rom;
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
        break;
      case State::Data:
        // The monitor answered this slot first and latched the register
        // pair when its MSB went out.
        if (count_ == 0 && command_ == vh::Ds2760::kReadData && address_ == kMeasureAddress && monitor_ != nullptr) {
          reading_ = monitor_->voltage_register();
        }
        if (++count_ == kMeasureBytes && command_ == vh::Ds2760::kReadData && address_ == kMeasureAddress &&
            monitor_ != nullptr && monitor_->present() && on_measurement_) {
          voltage_ = reading_;
          on_measurement_();
        }
        break;
      case State::Idle: break;
    }
    return 0xFF;
  }

 private:
  enum class State { Idle, Rom, Function, Address, Data };
  State state_ = State::Idle;
  uint8_t command_ = 0, address_ = 0;
  int count_ = 0;
  int16_t voltage_ = 0, reading_ = 0;
  const vh::Ds2760* monitor_ = nullptr;
  std::function<void()> on_measurement_;
};

}  // namespace battsim::fuzz
