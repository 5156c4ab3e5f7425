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
// Frames take the time of their bits: frame_time() is (DSS + 1) bits at
// 3.6864 MHz / (2 x (SCR + 1)), about 139 us for 8 bits at SCR 31. A store
// while a frame is shifting waits in the transmit FIFO and starts when the
// frame before it ends; BSY reads 1 while a frame is on the wire. The far end
// takes part in the frame as it is stored (what it answers depends only on
// the bits), but the frame lands in the receive FIFO when its last bit is in.
//
// A load before that (the notes: the receive FIFO gets the frame when its
// last bit is in) finds only the frames already completed: it takes the
// oldest of them, or, with none there, reads the empty FIFO. What an empty
// FIFO reads is not stated by the notes or, as far as found, by the PXA25x
// manual: empty_read_value() is a choice, 0 by default (QEMU's PXA255 reads
// 0xFFFFFFFF); RNE reads 0 then, and the load is counted in empty_loads().
// The same choice answers a load while the port is disabled (SSE clear, as
// after the processor's sleep, below): nothing has shifted in since its
// reset, so its receive FIFO is empty.
//
// The floating line's 0xFF is a choice as well: QEMU's port, with no device
// on its bus, answers 0x00 in every frame (set_floating_value(0x00)). A load made while a frame stored before it is still being
// shifted is counted in early_loads(), whatever it reads: a driver that loads
// right after its store gets the previous frame's byte, or 0. The frames'
// completed entries stay in the FIFO for later loads.
//
// The processor's sleep powers the port down with the rest of the PXA25x's
// peripherals; the operating system's power-off code saves and restores the
// GPIO and interrupt-controller registers, not the port's. The port wakes as
// from a reset: SSCR0 and SSCR1 read 0 (disabled), both FIFOs are empty, ROR
// is clear and a frame that was shifting is cut off (reset(): called by the
// handheld as the processor goes to sleep, and as it loses its power). Until
// its driver sets it up again the port is disabled: a store to SSDR shifts
// nothing out (the manual: frames go out only while SSE is set; the clock
// and data lines stay low, the frame line high) and is counted in
// dropped_stores(); a load reads the empty receive FIFO (the open read
// above).
//
// set_frames_complete_at_store(true) gives an idealised port on which every
// frame is in the receive FIFO at its store (loads are still counted as early
// by the real port's timing): for tests of the protocol above the port.
//
// Not modelled (deliberately):
//   - SSCR1's interrupt, loop-back and FIFO-threshold bits (latched only), and the port's interrupts
//   - frame formats other than 8-bit Motorola SPI on the port's own clock (counted, not shifted)
//   - the receive-FIFO overrun's effect on later frames beyond setting ROR
//   - the port's clock gating in the processor's clock manager (CKEN)
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/hw/logic_probe.h"
#include "platform/hw/processor/pxa_gpio.h"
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
    Nanos on_wire = 0;    // when its first bit went out, after the frames before it
    Nanos in_fifo = 0;    // when its last bit was in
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
  uint32_t empty_read_value() const { return empty_read_; }
  void set_empty_read_value(uint32_t v) { empty_read_ = v; }

  void set_frames_complete_at_store(bool on) { instant_ = on; }
  bool frames_complete_at_store() const { return instant_; }
  bool busy() const { return sched_.now() < shifting_until_; }

  // The processor's sleep or reset: the registers at their reset values, the
  // FIFOs empty, no frame on the wire.
  void reset();
  uint64_t resets() const { return resets_; }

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
  uint32_t empty_read_ = 0;
  bool instant_ = false;
  uint64_t dropped_stores_ = 0, empty_loads_ = 0, early_loads_ = 0, overruns_ = 0, resets_ = 0;
};

}  // namespace vh
