#include "platform/hw/companion/one_wire_master.h"

#include <cmath>

namespace vh {

OneWireMaster::OneWireMaster(Scheduler& sched, CpnInterrupts& interrupts)
    : RegisterBlock("cpn-1wire", kSize), sched_(sched), interrupts_(interrupts) {
  // The battery monitor is the bus's only slave, and the battery driver the
  // master's only user: every register is its own.
  declare_ownership({
      {kCommand, ~0u, 0, StoreKind::Action},
      {kData, ~0u, 0, StoreKind::Action},
      {kInterrupt, ~0u, 0, StoreKind::ReadOnly},
      {kInterruptEnable, ~0u, 0},
      {kClockDivisor, ~0u, 0},
  });
  reg(kCommand).on_write = [this](uint32_t v) {
    command_.value = v & ~kCmdReset;
    if (v & kCmdReset) start_reset();
  };
  reg(kCommand).on_read = [this](uint32_t latched) {
    return latched | (op_ == Op::Reset ? kCmdReset : 0u);
  };
  reg(kData).on_write = [this](uint32_t v) {
    auto byte = static_cast<uint8_t>(v);
    if (op_ == Op::None) [[likely]] {
      start_byte(byte);
    } else {
      pending_ = byte;
      status_ &= ~kTbe;
    }
    update_line();
  };
  // Reading the buffer clears RBF, but not an interrupt it raised.
  reg(kData).on_read = [this](uint32_t) {
    status_ &= ~kRbf;
    return static_cast<uint32_t>(received_);
  };
  reg(kInterrupt).on_read = [this](uint32_t) {
    uint32_t seen = status_;
    // Polled many times a byte, with PD long cleared and the line quiet:
    // then nothing changes.
    if ((seen & kPd) != 0 || line_ || rearming_) [[unlikely]] acknowledge_interrupt();
    return seen;
  };
  reg(kInterrupt).on_write = [](uint32_t) {};  // read-only
  reg(kClockDivisor).on_write = [this](uint32_t v) {
    divisor_.value = v;
    update_timing();
  };
  update_timing();
  reg(kInterruptEnable).on_write = [this](uint32_t v) {
    enables_.value = v & 0x3Fu;
    // Written after every byte, usually with what it holds: the line stays.
    if ((v & kEnablesToStatus) != enabled_status_) [[unlikely]] {
      enabled_status_ = v & kEnablesToStatus;
      update_line();
    }
  };
}

double OneWireMaster::base_clock_hz() const {
  static constexpr int kPrescale[] = {1, 3, 5, 7};
  uint32_t d = peek(kClockDivisor);
  // Example: 0x0B has PRE 3 and DIV 2, so the divide is 7 * 4 = 28 and a 28 MHz input gives 1 MHz.
  int64_t divide = kPrescale[d & kDivisorPre] * (int64_t{1} << ((d & kDivisorDiv) >> kDivisorDivShift));
  return static_cast<double>(input_clock_hz_) / static_cast<double>(divide);
}

Nanos OneWireMaster::ticks(int64_t n) const {
  return static_cast<Nanos>(std::llround(static_cast<double>(n) * kNanosPerSecond / base_clock_hz()));
}

void OneWireMaster::set_input_clock_hz(int64_t hz) {
  if (hz <= 0) return;
  input_clock_hz_ = hz;
  update_timing();
}

void OneWireMaster::update_timing() {
  // Example: with divisor 0 at 28 MHz a slot lasts about 2.7 us, so slots_ok becomes false.
  const Nanos sample = ticks(kPresenceSampleTicks), slot = ticks(kSlotTicks);
  timing_.reset = ticks(kResetLowTicks + kResetHighTicks);
  timing_.byte = 8 * slot;
  timing_.reset_ok = ticks(kResetLowTicks) >= kResetLowMin && sample >= kPresenceSampleMin &&
                     sample <= kPresenceSampleMax;
  timing_.slots_ok = slot >= kSlotMin && slot <= kSlotMax;
  update_sole_slave();
}

void OneWireMaster::start_reset() {
  ++generation_;
  pending_.reset();
  stalled_ = false;
  byte_stall_ = false;  // the reset ends a stall
  update_may_hang();
  op_ = Op::Reset;
  op_start_ = sched_.now();
  status_ &= ~(kPd | kPdr);
  status_ |= kTbe | kTemt;
  if (!reset_hang_) {
    done_.start(sched_.now() + reset_time(), generation_);
  }
  update_line();
}

void OneWireMaster::start_byte(uint8_t value) {
  const Nanos now = sched_.now();
  ++generation_;
  op_ = Op::Byte;
  op_start_ = now;
  shifting_ = value;
  status_ &= ~kTemt;
  status_ |= kTbe;  // the buffer moved into the shift register
  if (may_hang_) [[unlikely]] {
    if (byte_stall_) stalled_ = true;
    // Example: stall_bytes(2) after 10 completed bytes sets hang_from_ to 12, so two more finish
    // and the next hangs. op_ stays at Byte, so later writes only fill the buffer until a reset.
    if (stalled_ || bytes_done_ >= hang_from_) return;  // hangs: its slots never end
  }
  done_.start(now + byte_time(), generation_);
}

void OneWireMaster::finish(uint64_t generation) {
  if (generation != generation_) return;
  if (op_ == Op::Byte) [[likely]] {
    finish_byte();
  } else if (op_ == Op::Reset) {
    finish_reset();
  }
  // This also picks up a byte written during a reset. It starts before the line is recomputed, so
  // the line is judged with TEMT already clear again.
  if (op_ == Op::None && pending_) [[unlikely]] {
    uint8_t next = *pending_;
    pending_.reset();
    start_byte(next);
  }
  update_line();
}

void OneWireMaster::finish_byte_on_another_bus() {
  received_ = on_the_bus();
  ++bytes_done_;
  if (probe_) probe_->one_wire_byte(op_start_, byte_time() / 8, shifting_, received_);
}

uint8_t OneWireMaster::on_the_bus() {
  // Slots the slaves do not follow read back what the master sent.
  if (!slot_timing_ok()) return shifting_;
  uint8_t bus = shifting_;
  for (OneWireSlave* s : slaves_) bus &= s->bus_touch(shifting_);
  return bus;
}

void OneWireMaster::finish_reset() {
  bool presence = false;
  if (reset_timing_ok()) {
    // The call stands first in the expression so that every slave is reset, even after one has
    // answered.
    for (OneWireSlave* s : slaves_) presence = s->bus_reset() || presence;
  }
  ++resets_done_;
  status_ |= kPd;
  if (!presence) status_ |= kPdr;
  if (probe_) probe_->one_wire_reset(op_start_, reset_time() / 2, reset_time(), presence);
  op_ = Op::None;
}

// Out of line, so that the register hooks' usual path (no change) saves no
// registers for the call.
void OneWireMaster::set_line(bool line) {
  interrupts_.set_level(kInterruptSource, line);
  line_ = line;
}

void OneWireMaster::set_line_unless_rearming() {
  if (!rearming_) set_line(true);
}

// The read clears PD and the latch; a flag still set and enabled sets the
// latch again once the clear has passed.
void OneWireMaster::acknowledge_interrupt() {
  status_ &= ~kPd;
  if (line_) set_line(false);
  if ((status_ & enabled_status_) == 0 && !rearming_) return;
  rearming_ = true;
  rearm_.start(sched_.now() + ticks(kRearmTicks), ++acknowledges_);
}

void OneWireMaster::rearm(uint64_t read) {
  if (read != acknowledges_) return;  // a later read holds the latch longer
  rearming_ = false;
  update_line();
}

}  // namespace vh
