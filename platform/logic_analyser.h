// A logic analyser on the handheld's lines: the 1-Wire data line at bit level,
// the SSP port's four lines frame by frame, the GPIOs the battery driver
// drives, the world's inputs (external power, the charger, the card's detect
// switch, suspend), the three notification LEDs as the service drives them and
// the 1-Wire master's interrupt output (high while active, whatever the
// polarity bit says, as the board's companion input sees it).
//
// The bus masters report whole operations, some when they end (a 1-Wire byte),
// some when they start (an SSP frame), so edges reach the analyser out of
// order by up to one operation's length. It holds them for kReorderWindow of
// device time and hands them to its sink in time order.
#pragma once

#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "platform/hw/logic_probe.h"
#include "platform/kernel/notification_leds.h"

namespace vh {

class Handheld;

// Where the edges go: a file writer, or a test.
class EdgeSink {
 public:
  virtual ~EdgeSink() = default;
  // Once per signal, in order, before the first edge.
  virtual void declare(int id, const std::string& name, bool initial) = 0;
  // A change of one signal; times never decrease. A repeated level is not sent.
  virtual void edge(Nanos t, int id, bool level) = 0;
  // The end of the capture.
  virtual void finish(Nanos end) = 0;
};

class LogicAnalyser : public LogicProbe {
 public:
  static constexpr Nanos kReorderWindow = millis(50);
  // The signals, in the order they are declared.
  static const std::vector<std::string>& signal_names();

  // Clips onto the handheld's lines from now on. Unless finished, the analyser
  // must not outlive the handheld.
  LogicAnalyser(Handheld& handheld, EdgeSink& sink);
  ~LogicAnalyser() override;
  LogicAnalyser(const LogicAnalyser&) = delete;
  LogicAnalyser& operator=(const LogicAnalyser&) = delete;

  // Hands over every edge up to the handheld's time now, ends the capture and
  // lets go of the handheld.
  void finish();

  void one_wire_reset(Nanos start, Nanos low, Nanos total, bool presence) override;
  void one_wire_byte(Nanos start, Nanos slot, uint8_t sent, uint8_t received) override;
  void ssp_frame(const SspFrame& frame) override;

 private:
  enum Signal {
    kOneWire, kSspClock, kSspTransmit, kSspReceive, kSspFrame,
    kGpio59, kGpio60, kGpio65, kGpio68, kGpio73, kGpio77,
    kExtPower, kCharging, kCardDetect, kSuspended, kLed1, kLed2, kLed3, kOneWireInterrupt, kSignalCount
  };
  struct Edge {
    Nanos t;
    uint64_t seq;  // keeps the order in which edges of one moment were drawn
    int id;
    bool level;
    bool operator>(const Edge& o) const { return t != o.t ? t > o.t : seq > o.seq; }
  };
  struct Led {
    bool blinking = false;
    Nanos next_toggle = 0;
    Nanos on_time = 0, off_time = 0;
    bool lit = false;
    NotificationLeds::State state;
  };

  void draw(Nanos t, int id, bool level);
  void sample_lines();
  void follow_frame_pin();
  void follow_leds(Nanos until);
  void hand_over(Nanos until);

  Handheld& hh_;
  EdgeSink& sink_;
  std::shared_ptr<bool> attached_;
  std::priority_queue<Edge, std::vector<Edge>, std::greater<Edge>> pending_;
  uint64_t seq_ = 0;
  bool sent_level_[kSignalCount] = {};
  Led leds_[3];
  uint64_t led_settings_seen_ = 0;  // of the LED service's accepted settings
  Nanos ssp_busy_until_ = 0;
  bool finished_ = false;
};

}  // namespace vh
