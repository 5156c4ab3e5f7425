#include "platform/hw/one_wire_master.h"

namespace vh {

OneWireMaster::OneWireMaster(Scheduler& sched, CpnInterrupts& interrupts)
    : RegisterBlock("cpn-1wire", kSize), sched_(sched), interrupts_(interrupts) {
  reg(kCommand).on_write = [this](uint32_t v) {
    reg(kCommand).value = v & ~kCmdReset;
    if (v & kCmdReset) start_reset();
  };
  reg(kCommand).on_read = [this](uint32_t latched) {
    return latched | (op_ == Op::Reset ? kCmdReset : 0u);
  };
  reg(kData).on_write = [this](uint32_t v) {
    auto byte = static_cast<uint8_t>(v);
    if (op_ == Op::None) {
      start_byte(byte);
    } else {
      pending_ = byte;
      status_ &= ~kTbe;
    }
    update_line();
  };
  reg(kData).on_read = [this](uint32_t) {
    status_ &= ~kRbf;
    update_line();
    return static_cast<uint32_t>(received_);
  };
  reg(kInterrupt).on_read = [this](uint32_t) {
    uint32_t seen = status_;
    status_ &= ~kPd;
    update_line();
    return seen;
  };
  reg(kInterrupt).on_write = [](uint32_t) {};  // read-only
  reg(kInterruptEnable).on_write = [this](uint32_t v) {
    reg(kInterruptEnable).value = v & 0x3Fu;
    update_line();
  };
}

void OneWireMaster::start_reset() {
  ++generation_;
  pending_.reset();
  op_ = Op::Reset;
  op_start_ = sched_.now();
  status_ &= ~(kPd | kPdr);
  status_ |= kTbe | kTemt;
  uint64_t gen = generation_;
  sched_.at(sched_.now() + kResetTime, [this, gen] { finish(gen); });
  update_line();
}

void OneWireMaster::start_byte(uint8_t value) {
  ++generation_;
  op_ = Op::Byte;
  op_start_ = sched_.now();
  shifting_ = value;
  status_ &= ~kTemt;
  status_ |= kTbe;  // the buffer moved into the shift register
  bool hangs = stall_after_ && bytes_done_ >= *stall_after_;
  if (!hangs) {
    uint64_t gen = generation_;
    sched_.at(sched_.now() + kByteTime, [this, gen] { finish(gen); });
  }
}

void OneWireMaster::finish(uint64_t generation) {
  if (generation != generation_) return;
  if (op_ == Op::Reset) {
    bool presence = false;
    for (OneWireSlave* s : slaves_) presence = s->bus_reset() || presence;
    ++resets_done_;
    status_ |= kPd;
    if (!presence) status_ |= kPdr;
    if (probe_) probe_->one_wire_reset(op_start_, kResetTime / 2, kResetTime, presence);
    op_ = Op::None;
  } else if (op_ == Op::Byte) {
    uint8_t bus = shifting_;
    for (OneWireSlave* s : slaves_) bus &= s->bus_touch(shifting_);
    ++bytes_done_;
    received_ = bus;
    if (probe_) probe_->one_wire_byte(op_start_, kSlotTime, shifting_, bus);
    status_ |= kRbf | kTemt;
    op_ = Op::None;
  }
  if (op_ == Op::None && pending_) {
    uint8_t next = *pending_;
    pending_.reset();
    start_byte(next);
  }
  update_line();
}

void OneWireMaster::update_line() {
  uint32_t enables = reg(kInterruptEnable).value & kEnablesToStatus;
  bool line = (status_ & enables) != 0;
  if (line && !line_) interrupts_.assert_source(kInterruptSource);
  line_ = line;
}

}  // namespace vh
