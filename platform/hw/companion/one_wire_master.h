// The companion chip's DS1WM-compatible 1-Wire bus master, at kernel address
// 0xA60A0100: five 32-bit registers four bytes apart.
//
//   0x00 command    bit 0 1WR starts a reset and presence detect (reads 1
//                   until the sequence ends); bits 1-3 are latched only
//   0x04 data       write: the byte to send (starts eight time slots);
//                   read: the byte sampled in those slots, clears RBF
//   0x08 interrupt  PD 0, PDR 1 (0 = a slave answered), TBE 2, TEMT 3, RBF 4
//   0x0C int enable EPD 0, IAS 1, ETBE 2, ETMT 3, ERBF 4, ERSRF 5
//   0x10 divisor    PRE bits 1:0, DIV bits 4:2 (11 for a 28 MHz input)
//
// Timing comes from the clock divisor. The master divides its input clock
// (28 MHz on this board, a setting) by PRE (bits 1:0: 1, 3, 5, 7) and 2^DIV
// (bits 4:2) to its base clock, meant to be 1 MHz; the divisor reads 0 at
// power-up (divide by 1). At the base clock a reset is 500 ticks low and 500
// of recovery, in which the slaves answer and the master samples presence 70
// ticks after release; a byte is eight 75-tick time slots. At 1 MHz (11 for
// 28 MHz, divide by 28) that is the standard speed of the notes. A divisor
// that puts the timing outside the slave's windows breaks the bus as the
// hardware would:
//   * a reset shorter than 480 us does not reset the slaves; presence sampled
//     outside 60-75 us after release (the slave's pulse starts by 60 us and
//     lasts at least until 75 us) misses the pulse: PDR reads 1;
//   * slots outside 60-120 us are not followed by the slaves: the master
//     samples only its own bits (what it sent) and the slaves see nothing.
// Either way the operation still ends after its (wrong) time.
//
// Completions are scheduled on the virtual clock when an operation starts.
// The bus is wired-AND: a slot in which the master sends 0 reads 0, one in
// which it sends 1 reads what the slaves drive (1 when none does).
//
// The interrupt line INTR (companion interrupt source 7) is the master's
// interrupt latch. It becomes active whenever an enabled status bit is set
// (EPD, ETBE, ETMT, ERBF) and only a read of the interrupt register makes it
// inactive: the read acknowledges the interrupt, "even if all flags are not
// cleared" (DS1WM data sheet), and clears PD. Clearing a flag otherwise
// (reading the buffer clears RBF) or writing the enables 0 leaves an active
// line active. For the base clock's tick that the read's clear takes, and
// the next, the latch stays inactive; a flag still set and enabled then
// sets it again (kRearmTicks). The companion block latches its source while
// the line is active, so acknowledging the source there with the line still
// active latches it again. IAS (enable bit 1) is latched; the board's
// companion input follows the line's active state whatever its polarity.
//
// Choices where the notes are silent: the interrupt register ignores writes;
// a byte written while the master is busy waits in the transmit buffer (TBE
// 0) and starts when the shift register is free; a reset started during a
// byte abandons it.
//
// Faults (switches of the world):
//   * reset hang: while on, a reset that starts never ends (1WR stays 1, PD
//     never comes); a reset started after the switch is off works;
//   * byte stall: the next byte and every byte after it never complete (RBF
//     never comes) until a reset, which abandons the hung byte and clears the
//     stall;
//   * stall_bytes(n), for tests: from n more bytes on every byte hangs, resets
//     or not, until clear_stall().
//
// Not modelled (deliberately):
//   - the search accelerator, forcing DQ low and reading DQ (command bits 1-3 are latched only)
//   - overdrive speed, and the bus's electrical side (pull-up, slew, a shorted line)
//   - more than one slave on the bus
//   - later cores' RSRF, OW_SHORT and OW_LOW flags, and their ETBE that raises INTR only while a byte shifts
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/hw/companion/cpn_interrupts.h"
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
  // The divisor register's fields, and the value for a 28 MHz input.
  static constexpr uint32_t kDivisorPre = 0x03, kDivisorDiv = 0x1C, kDivisorDivShift = 2;
  static constexpr uint32_t kDivisorFor28MHz = 0x0B;
  static constexpr int64_t kDefaultInputClockHz = 28'000'000;
  // Base-clock ticks of the master's sequences.
  static constexpr int64_t kResetLowTicks = 500, kResetHighTicks = 500, kPresenceSampleTicks = 70,
                           kSlotTicks = 75;
  // After a read of the interrupt register, the ticks before the latch looks
  // at the flags again.
  static constexpr int64_t kRearmTicks = 2;
  // The slave's windows (hardware notes, standard speed).
  static constexpr Nanos kResetLowMin = micros(480), kPresenceSampleMin = micros(60),
                         kPresenceSampleMax = micros(75), kSlotMin = micros(60),
                         kSlotMax = micros(120);
  // At the intended 1 MHz base clock.
  static constexpr Nanos kResetTime = micros(1000);
  static constexpr Nanos kSlotTime = micros(75);
  static constexpr Nanos kByteTime = 8 * kSlotTime;

  OneWireMaster(Scheduler& sched, CpnInterrupts& interrupts);

  void attach(OneWireSlave& slave) {
    slaves_.push_back(&slave);
    update_sole_slave();
  }
  // A logic analyser on the data line (none by default).
  void set_probe(LogicProbe* probe) {
    probe_ = probe;
    update_sole_slave();
  }

  // --- Failures the world can cause ---
  // After `after` more bytes complete, every byte that starts hangs: its time
  // slots never end and RBF is never set. A reset still works, and abandons
  // the hung byte.
  void stall_bytes(uint64_t after = 0) {
    hang_from_ = bytes_done_ + after;
    update_may_hang();
  }
  void clear_stall() {
    hang_from_ = kNoStall;
    update_may_hang();
  }
  void set_reset_hang(bool on) { reset_hang_ = on; }
  bool reset_hang() const { return reset_hang_; }
  // Arms (or disarms) the stall of the next byte; a reset clears it.
  void set_byte_stall(bool on) {
    byte_stall_ = on;
    update_may_hang();
  }
  bool byte_stall() const { return byte_stall_; }

  // --- The board ---
  void set_input_clock_hz(int64_t hz);
  // The base clock the divisor gives, and the timing that follows from it.
  double base_clock_hz() const;
  Nanos reset_time() const { return timing_.reset; }
  Nanos byte_time() const { return timing_.byte; }
  bool reset_timing_ok() const { return timing_.reset_ok; }
  bool slot_timing_ok() const { return timing_.slots_ok; }
  bool interrupt_line() const { return line_; }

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
  // The board's bus, the battery monitor alone on it, the slots in its
  // windows and no probe watching, has the byte's end in a few instructions;
  // any other bus takes the general way, out of line.
  void finish_byte() {
    if (sole_slave_ != nullptr) [[likely]] {
      // Masked with the shift register as it stands after the call, so that
      // nothing is kept across it.
      uint8_t driven = sole_slave_->bus_touch(shifting_);
      received_ = shifting_ & driven;
      ++bytes_done_;
    } else {
      finish_byte_on_another_bus();
    }
    status_ |= kRbf | kTemt;
    op_ = Op::None;
  }
  [[gnu::noinline]] void finish_byte_on_another_bus();
  [[gnu::noinline]] void finish_reset();
  // What the eight slots of the shifted byte read: the master's 0s, and where
  // it sent 1 what the slaves let the bus be (its own bits alone when the
  // slots are outside the slaves' windows).
  uint8_t on_the_bus();
  void update_sole_slave() {
    sole_slave_ = slaves_.size() == 1 && timing_.slots_ok && probe_ == nullptr ? slaves_.front() : nullptr;
  }
  // Whether a byte that starts may hang: kept by the fault switches and the
  // reset, so that the usual byte tests a single flag.
  void update_may_hang() { may_hang_ = byte_stall_ || stalled_ || hang_from_ != kNoStall; }
  // Sets the interrupt latch after a change of the status or the enables
  // when an enabled flag is set (never clears it: only the interrupt
  // register's read does); the companion block hears only of a change.
  void update_line() {
    if (!line_ && (status_ & enabled_status_) != 0) [[unlikely]] set_line_unless_rearming();
  }
  [[gnu::noinline]] void set_line_unless_rearming();
  [[gnu::noinline]] void set_line(bool line);
  // The read of the interrupt register that finds PD or the line set: out of
  // line, so that the usual poll saves no registers.
  [[gnu::noinline]] void acknowledge_interrupt();
  void rearm(uint64_t read);
  Nanos ticks(int64_t n) const;
  void update_timing();  // after a change of the divisor or the input clock

  Scheduler& sched_;
  CpnInterrupts& interrupts_;
  // The registers whose latches the hooks keep (a block's registers never move).
  Register& command_ = reg(kCommand);
  Register& enables_ = reg(kInterruptEnable);
  Register& divisor_ = reg(kClockDivisor);
  std::vector<OneWireSlave*> slaves_;
  // The one slave that follows the slots, when it is alone on the bus, the
  // timing is in its windows and no probe watches; null otherwise.
  OneWireSlave* sole_slave_ = nullptr;
  LogicProbe* probe_ = nullptr;
  Nanos op_start_ = 0;
  Op op_ = Op::None;
  uint8_t shifting_ = 0;
  std::optional<uint8_t> pending_;  // waits in the transmit buffer
  uint8_t received_ = 0xFF;
  uint32_t status_ = kTbe | kTemt;
  uint64_t generation_ = 0;  // a completion scheduled for an abandoned operation is ignored
  // The end of the operation on the wire, tagged with its generation.
  DeviceTimer done_{sched_, this, [](void* self, uint64_t gen) { static_cast<OneWireMaster*>(self)->finish(gen); }};
  bool line_ = false;
  // After a read of the interrupt register, until the latch looks again.
  bool rearming_ = false;
  uint64_t acknowledges_ = 0;  // tags the re-arm of the last such read
  DeviceTimer rearm_{sched_, this, [](void* self, uint64_t read) { static_cast<OneWireMaster*>(self)->rearm(read); }};
  // The status bits the enable register lets onto the line (EPD, ETBE, ETMT,
  // ERBF as written): kept with the register, read at every status change.
  uint32_t enabled_status_ = 0;
  uint64_t resets_done_ = 0;
  uint64_t bytes_done_ = 0;
  // From this count of completed bytes on every byte hangs (stall_bytes).
  static constexpr uint64_t kNoStall = UINT64_MAX;
  uint64_t hang_from_ = kNoStall;
  bool reset_hang_ = false;
  bool byte_stall_ = false;
  bool stalled_ = false;  // a byte hung by the byte-stall fault, until a reset
  bool may_hang_ = false;  // any of the three above (update_may_hang)
  int64_t input_clock_hz_ = kDefaultInputClockHz;
  struct Timing {
    Nanos reset = 0, byte = 0;
    bool reset_ok = false, slots_ok = false;
  } timing_;
};

}  // namespace vh
