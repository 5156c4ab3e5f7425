// A logic analyser clipped to the board's serial lines. The bus masters report
// each operation as it went out on the wires, with the timing they gave it;
// the probe turns it into edges.
#pragma once

#include <cstdint>

#include "platform/kernel/clock.h"

namespace vh {

class LogicProbe {
 public:
  virtual ~LogicProbe() = default;

  // 1-Wire: a reset and presence detect that began at `start`: the master held
  // the line low for `low`, the whole sequence took `total`.
  virtual void one_wire_reset(Nanos start, Nanos low, Nanos total, bool presence) = 0;
  // 1-Wire: eight time slots of `slot` each from `start`, least significant
  // bit first; `received` is what the wired-AND bus read in them.
  virtual void one_wire_byte(Nanos start, Nanos slot, uint8_t sent, uint8_t received) = 0;

  // SSP: one frame as the port shifted it.
  struct SspFrame {
    Nanos start;
    Nanos duration;      // all its bits at the configured bit rate
    int bits;            // frame size
    uint32_t mosi;       // on the transmit line (most significant bit first)
    uint32_t miso;       // on the receive line
    bool clocked;        // GPIO 23 carried the port's clock
    bool frame_driven;   // GPIO 24 carried the port's frame signal
    bool frame_level;    // else the pin's own level through the frame
    bool clock_idle_high;  // SSCR1 SPO
    bool late_phase;       // SSCR1 SPH: data changes on the leading edge
  };
  virtual void ssp_frame(const SspFrame& frame) = 0;
};

}  // namespace vh
