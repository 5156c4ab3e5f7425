// The companion chip's DS1WM-compatible 1-Wire bus master, at kernel address
// 0xA60A0100: five 32-bit registers four bytes apart.
//
//   0x00 command    bit 0 1WR starts a reset and presence detect (reads 1
//                   until the sequence ends); bits 1-3 are latched only
//   0x04 data       write: the byte to send (starts eight time slots);
//                   read: the byte sampled in those slots, clears RBF
//   0x08 interrupt  PD 0, PDR 1 (0 = a slave answered), TBE 2, TEMT 3, RBF 4
//   0x0C int enable EPD 0, IAS 1, ETBE 2, ETMT 3, ERBF 4, ERSRF 5
//   0x10 divisor    latched (11 for a 28 MHz input: the 1 MHz base clock)
//
// Timing is the hardware's: a reset is 500 us low and 500 us of recovery, in
// which the slaves answer; a byte is eight 75 us time slots. Both end on the
// virtual clock, scheduled when they start. The bus is wired-AND: a slot in
// which the master sends 0 reads 0, one in which it sends 1 reads what the
// slaves drive (1 when none does).
//
// Choices where the notes are silent: PD is cleared by reading the interrupt
// register (as the DS1WM data sheet has it); the interrupt register ignores
// writes; a byte written while the master is busy waits in the transmit
// buffer (TBE 0) and starts when the shift register is free; a reset started
// during a byte abandons it. The divisor is latched and does not change the
// timing. The interrupt line is asserted (companion interrupt source 7) when
// an enabled status bit becomes set.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/hw/cpn_interrupts.h"
#include "platform/hw/logic_probe.h"
#include "platform/hw/register_block.h"
#include "platform/kernel/scheduler.h"

namespace vh {

// A device on the 1-Wire bus, seen by the master a reset and a byte at a time.
class OneWireSlave {
 public:
  virtual ~OneWireSlave() = default;
  // A reset pulse ended; true when the slave answers with a presence pulse.
  virtual bool bus_reset() = 0;
  // Eight time slots in which the master sent `sent`: the slave takes the bits
  // it listens to and returns the bits it drives (1 = lets the bus go high).
  virtual uint8_t bus_touch(uint8_t sent) = 0;
};

class OneWireMaster : public RegisterBlock {
 public:
  static constexpr uint32_t kKernelVa = 0xA60A0100;
  static constexpr uint32_t kSize = 0x14;
  static constexpr uint32_t kCommand = 0x00, kData = 0x04, kInterrupt = 0x08,
                            kInterruptEnable = 0x0C, kClockDivisor = 0x10;
  static constexpr uint32_t kCmdReset = 1u << 0;
  static constexpr uint32_t kPd = 1u << 0, kPdr = 1u << 1, kTbe = 1u << 2, kTemt = 1u << 3,
                            kRbf = 1u << 4;
  static constexpr uint32_t kEnablesToStatus = kPd | kTbe | kTemt | kRbf;  // EPD, ETBE, ETMT, ERBF
  static constexpr int kInterruptSource = 7;  // its line into the companion interrupt block
  static constexpr Nanos kResetTime = micros(1000);
  static constexpr Nanos kSlotTime = micros(75);
  static constexpr Nanos kByteTime = 8 * kSlotTime;

  OneWireMaster(Scheduler& sched, CpnInterrupts& interrupts);

  void attach(OneWireSlave& slave) { slaves_.push_back(&slave); }
  // A logic analyser on the data line (none by default).
  void set_probe(LogicProbe* probe) { probe_ = probe; }

  // --- Failures the world can cause ---
  // After `after` more bytes complete, every byte that starts hangs: its time
  // slots never end and RBF is never set. A reset still works, and abandons
  // the hung byte.
  void stall_bytes(uint64_t after = 0) { stall_after_ = bytes_done_ + after; }
  void clear_stall() { stall_after_.reset(); }

  // --- What happened, for tests and figures ---
  uint64_t resets() const { return resets_done_; }
  uint64_t bytes() const { return bytes_done_; }
  uint32_t clock_divisor() const { return peek(kClockDivisor); }
  bool busy() const { return op_ != Op::None; }

 private:
  enum class Op { None, Reset, Byte };
  void start_reset();
  void start_byte(uint8_t value);
  void finish(uint64_t generation);
  void update_line();

  Scheduler& sched_;
  CpnInterrupts& interrupts_;
  std::vector<OneWireSlave*> slaves_;
  LogicProbe* probe_ = nullptr;
  Nanos op_start_ = 0;
  Op op_ = Op::None;
  uint8_t shifting_ = 0;
  std::optional<uint8_t> pending_;  // waits in the transmit buffer
  uint8_t received_ = 0xFF;
  uint32_t status_ = kTbe | kTemt;
  uint64_t generation_ = 0;  // a completion scheduled for an abandoned operation is ignored
  bool line_ = false;
  uint64_t resets_done_ = 0;
  uint64_t bytes_done_ = 0;
  std::optional<uint64_t> stall_after_;
};

}  // namespace vh
