// The option pack's controller, on the far end of the SSP port.
//
// No datasheet of the pack was found; this model states its own choices.
//
// The pack carries a 256-byte non-volatile memory (an 8-bit address, as a
// 2-kbit SPI serial memory has) and a controller with a command channel. Both
// listen on the same clock and data lines; the frame line selects between them
// on the board:
//   * frame line low (the port's per-frame pulse, or GPIO 24 held low): the
//     memory is selected and owns the pack's data output;
//   * frame line high for the whole frame (GPIO 24 held high as a plain
//     output): the memory is deselected and ignores the frame; the controller
//     owns the data output.
// The controller hears every frame whichever way the frame line stands.
// A select pulse without a clock (the frame line falling and rising again
// between frames, as GPIO 24 does when it is switched between the port and a
// plain output in the wrong order) changes nothing: the memory keeps its place
// across deselects, as below, and the controller hears only clocked frames.
// Such a pulse shows on a logic analyser's frame line.
//
// Memory (the common SPI serial-memory command set, one byte per frame; the
// memory keeps its place in a command across frames, so the select may rise
// between bytes):
//   0x03 address dummy   read: the dummy frame answers the byte at the address
//   0x06                 write-enable: sets the write-enable latch
//   0x02 address data    write: stores the byte if the latch is set, and
//                        clears the latch; without it the write is ignored.
//                        A stored byte takes kWriteCycle to program, during
//                        which the memory ignores every frame.
// Other bytes between commands are ignored.
//
// Controller (framed commands 0xA1, code, code; taken only between memory
// commands, so that an address or data byte of 0xA1 starts nothing):
//   0x10                 counted; it answers nothing
//   0x20 (status)        the three frames after the command answer nothing,
//                        the next four answer the status bytes the world set
// A frame that breaks the sequence drops the partial command.
//
// Nothing attached: the pack sees no frame and drives nothing, so the port
// reads a floating line (see PxaSsp). Detaching keeps the memory and clears
// the write-enable latch and any partial command.
//
// Not modelled (deliberately):
//   - the pack's extended battery as a cell: its status bytes are what the world sets
//   - the memory's status register, block protection and commands other than read, write and write-enable
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/hw/processor/pxa_ssp.h"
#include "platform/kernel/scheduler.h"

namespace vh {

class OptionPack : public SspPeer {
 public:
  static constexpr size_t kMemorySize = 256;
  static constexpr Nanos kWriteCycle = millis(5);
  static constexpr uint8_t kRead = 0x03, kWrite = 0x02, kWriteEnable = 0x06;
  static constexpr uint8_t kFrameStart = 0xA1, kCommand10 = 0x10, kStatusCommand = 0x20;

  explicit OptionPack(const Scheduler& sched) : sched_(sched) {}

  // --- The world's side ---
  void attach() { attached_ = true; }
  void detach();
  bool attached() const { return attached_; }
  void set_status(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) { status_ = {b0, b1, b2, b3}; }
  const std::array<uint8_t, 4>& status() const { return status_; }
  // Preloads memory from `address` on (wrapping at the end of the memory).
  void load_memory(uint8_t address, const std::vector<uint8_t>& bytes);
  uint8_t memory(uint8_t address) const { return memory_[address]; }
  const std::array<uint8_t, kMemorySize>& memory() const { return memory_; }
  bool write_enabled() const { return write_enable_; }

  // What the pack did, in order.
  struct Operation {
    enum Kind { Read, Write, WriteIgnored, Command10, StatusCommand } kind;
    Nanos t;
    uint8_t address = 0;  // memory operations
    uint8_t value = 0;    // the byte read or written
  };
  const std::vector<Operation>& operations() const { return operations_; }
  void clear_operations() { operations_.clear(); }
  uint64_t frames_ignored_while_programming() const { return busy_frames_; }

  // --- The bus side ---
  std::optional<uint8_t> frame(uint8_t mosi, FrameLine line) override;

 private:
  enum class Memory { Idle, ReadAddress, ReadData, WriteAddress, WriteData };
  enum class Channel { Idle, GotStart, GotCode, Status };

  std::optional<uint8_t> memory_frame(uint8_t mosi);
  std::optional<uint8_t> controller_frame(uint8_t mosi, bool memory_between_commands);
  void record(Operation::Kind kind, uint8_t address = 0, uint8_t value = 0);

  const Scheduler& sched_;
  bool attached_ = false;
  std::array<uint8_t, kMemorySize> memory_{};
  std::array<uint8_t, 4> status_{};
  bool write_enable_ = false;
  Nanos programming_until_ = 0;
  Memory mem_state_ = Memory::Idle;
  uint8_t mem_address_ = 0;
  Channel channel_ = Channel::Idle;
  uint8_t channel_code_ = 0;
  int status_frame_ = 0;  // frames seen since the status command
  std::vector<Operation> operations_;
  uint64_t busy_frames_ = 0;
};

}  // namespace vh
