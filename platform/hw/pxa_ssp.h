// The processor's SSP port (PXA25x) as an SPI master, and the wires it drives.
//
// Registers: SSCR0 (0x00: DSS bits 3:0 = frame size - 1, FRF bits 5:4, ECS bit
// 6, SSE bit 7, SCR bits 15:8), SSCR1 (0x04, latched only), SSSR (0x08,
// read-only status) and SSDR (0x10: a store shifts a frame out, a load takes
// the oldest frame shifted in). Both FIFOs are 16 entries deep.
//
// A store to SSDR exchanges one frame with whatever is wired to the port when,
// and only when, the port is enabled (SSE) and set up for 8-bit Motorola SPI
// frames on its own clock (DSS = 7, FRF = 0, ECS = 0). Other set-ups are not
// modelled: the store is counted in dropped_stores() and nothing moves. (With
// ECS = 1 the clock would come in on GPIO 27; nothing on this board drives it.)
//
// The wires are the GPIO pins, each carrying the port only while its
// alternate function and direction select it:
//   GPIO 23 SSPSCLK  function 2, output   no clock: the far end sees nothing
//   GPIO 24 SSPSFRM  function 2, output   else the frame line is the pin's own
//                                          level, held through the whole frame
//   GPIO 25 SSPTXD   function 2, output   else the far end sees the pin's level
//                                          in every bit (0x00 or 0xFF)
//   GPIO 26 SSPRXD   function 1, input    else the port shifts in a floating line
// Driven by the port, the frame line (active low in Motorola SPI) goes low for
// each frame and high between frames.
//
// A floating receive line — no device attached, a device that leaves the line
// alone, or GPIO 26 not carrying the port — shifts in floating_value() in
// every frame: 0xFF by default, as an open CMOS input left to its leakage
// settles high; the world may choose another value.
//
// The exchange itself completes at the store. On the real port a frame takes
// frame_time() to shift (8 bits at 3.6864 MHz / (2 x (SCR + 1))); a load that
// comes before the frame it takes would have finished is still answered, and
// counted in early_loads(), so that a test can see what the port's timing
// would make of a driver that does not wait for its frames.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/hw/logic_probe.h"
#include "platform/hw/pxa_gpio.h"
#include "platform/hw/register_block.h"
#include "platform/kernel/scheduler.h"

namespace vh {

// The frame line as the far end sees it during one frame.
enum class FrameLine {
  PortDriven,  // the port pulses it low around the frame
  HeldHigh,    // GPIO 24 is a plain output (or input) at a high level
  HeldLow,     // ... at a low level
};

// A device on the far end of the port's wires.
class SspPeer {
 public:
  virtual ~SspPeer() = default;
  // One frame: `mosi` is what arrived on the data input, `line` the frame
  // line. Returns what the device drives on the port's receive line during
  // the same frame, or nothing when it leaves the line alone.
  virtual std::optional<uint8_t> frame(uint8_t mosi, FrameLine line) = 0;
};

class PxaSsp : public RegisterBlock {
 public:
  static constexpr uint32_t kSize = 0x80;
  static constexpr uint32_t kSscr0 = 0x00, kSscr1 = 0x04, kSssr = 0x08, kSsdr = 0x10;
  static constexpr size_t kFifoDepth = 16;
  static constexpr int kClockPin = 23, kFramePin = 24, kTransmitPin = 25, kReceivePin = 26;

  PxaSsp(const PxaGpio& gpio, const Scheduler& sched);

  void connect(SspPeer* peer) { peer_ = peer; }
  // A logic analyser on the port's lines (none by default).
  void set_probe(LogicProbe* probe) { probe_ = probe; }

  // One frame the port shifted.
  struct Frame {
    Nanos t;
    uint8_t sent;         // what the port shifted out
    uint8_t received;     // what it shifted in
    FrameLine line;
    bool clocked;         // the clock reached the far end (GPIO 23 carried it)
  };
  const std::vector<Frame>& frames() const { return frames_; }
  std::vector<uint8_t> sent_bytes() const;
  void clear_frames() { frames_.clear(); }

  // The set-up as the registers hold it.
  bool enabled() const { return (peek(kSscr0) & 0x80u) != 0; }
  bool exchanges_bytes() const;  // enabled, 8-bit Motorola SPI, on-chip clock
  Nanos frame_time() const;
  // Whether a port pin currently carries the port (function and direction).
  bool pin_carries_port(int pin) const;
  FrameLine frame_line() const;

  uint8_t floating_value() const { return floating_; }
  void set_floating_value(uint8_t v) { floating_ = v; }

  uint64_t dropped_stores() const { return dropped_stores_; }
  uint64_t empty_loads() const { return empty_loads_; }
  uint64_t early_loads() const { return early_loads_; }
  uint64_t overruns() const { return overruns_; }

 private:
  struct Received {
    uint8_t value;
    Nanos ready;  // when the real port would have it in the FIFO
  };
  void store(uint32_t value);
  uint32_t load();
  uint32_t status() const;

  const PxaGpio& gpio_;
  const Scheduler& sched_;
  SspPeer* peer_ = nullptr;
  LogicProbe* probe_ = nullptr;
  std::deque<Received> rx_;
  std::vector<Frame> frames_;
  Nanos shifting_until_ = 0;  // end of the last frame on the real port's wires
  uint8_t floating_ = 0xFF;
  uint64_t dropped_stores_ = 0, empty_loads_ = 0, early_loads_ = 0, overruns_ = 0;
};

}  // namespace vh
