#include "platform/logic_analyser.h"

#include <algorithm>

#include "platform/handheld.h"

namespace vh {

namespace {
// Standard-speed 1-Wire slot shapes (the usual master timings).
constexpr Nanos kWriteOneLow = micros(6);
constexpr Nanos kWriteZeroLow = micros(60);
constexpr Nanos kSlaveZeroHold = micros(30);  // a slave sending 0 holds past the sample point
constexpr Nanos kPresenceWait = micros(30);
constexpr Nanos kPresenceLow = micros(120);
constexpr Nanos kRecovery = micros(2);
constexpr int kGpioPins[] = {59, 60, 65, 68, 73, 77};
}  // namespace

const std::vector<std::string>& LogicAnalyser::signal_names() {
  static const std::vector<std::string> names = {
      "onewire", "ssp_sclk", "ssp_txd", "ssp_rxd", "ssp_sfrm", "gpio59", "gpio60", "gpio65", "gpio68",
      "gpio73", "gpio77", "ext_power", "charging", "card_detect", "suspended", "led1", "led2", "led3",
      "onewire_irq"};
  return names;
}

LogicAnalyser::LogicAnalyser(Handheld& handheld, EdgeSink& sink)
    : hh_(handheld), sink_(sink), attached_(std::make_shared<bool>(true)) {
  bool initial[kSignalCount] = {};
  initial[kOneWire] = true;  // pulled up
  initial[kSspReceive] = true;
  initial[kSspFrame] = true;  // active low
  for (int i = 0; i < 6; ++i) initial[kGpio59 + i] = hh_.gpio().level(kGpioPins[i]);
  initial[kExtPower] = hh_.cpn_gpio().input(CpnGpio::kData, CpnGpio::kAcPresentBit);
  initial[kCharging] = hh_.charger().charging();
  initial[kCardDetect] = hh_.cpn_gpio().input(CpnGpio::kCardDetect, CpnGpio::kCardDetectBit);
  initial[kSuspended] = hh_.suspended();
  initial[kOneWireInterrupt] = hh_.one_wire().interrupt_line();
  const auto& names = signal_names();
  for (int id = 0; id < kSignalCount; ++id) {
    sent_level_[id] = initial[id];
    sink_.declare(id, names[static_cast<size_t>(id)], initial[id]);
  }
  led_settings_seen_ = hh_.kernel().leds.accepted();

  std::weak_ptr<bool> alive = attached_;
  hh_.gpio().on_level_change.push_back([this, alive](int pin, bool level) {
    if (alive.expired()) return;
    for (int i = 0; i < 6; ++i) {
      if (pin == kGpioPins[i]) draw(hh_.now(), kGpio59 + i, level);
    }
    if (pin == PxaSsp::kFramePin) follow_frame_pin();
  });
  hh_.gpio().on_function_change.push_back([this, alive](int pin, int) {
    if (!alive.expired() && pin == PxaSsp::kFramePin) follow_frame_pin();
  });
  hh_.cpn_interrupts().on_level_change.push_back([this, alive](int source, bool active) {
    if (alive.expired()) return;
    if (source == OneWireMaster::kInterruptSource) draw(hh_.now(), kOneWireInterrupt, active);
  });
  hh_.observers.push_back([this, alive] {
    if (alive.expired()) return;
    sample_lines();
    follow_leds(hh_.now());
    hand_over(hh_.now() - kReorderWindow);
  });
  hh_.one_wire().set_probe(this);
  hh_.ssp().set_probe(this);
}

// A finished capture has let go of the handheld, which may be gone by now.
LogicAnalyser::~LogicAnalyser() {
  if (finished_) return;
  hh_.one_wire().set_probe(nullptr);
  hh_.ssp().set_probe(nullptr);
}

void LogicAnalyser::finish() {
  if (finished_) return;
  finished_ = true;
  sample_lines();
  follow_leds(hh_.now());
  hand_over(std::max(hh_.now(), ssp_busy_until_));
  sink_.finish(std::max(hh_.now(), ssp_busy_until_));
  attached_.reset();
  hh_.one_wire().set_probe(nullptr);
  hh_.ssp().set_probe(nullptr);
}

void LogicAnalyser::draw(Nanos t, int id, bool level) {
  if (finished_) return;
  pending_.push({t, seq_++, id, level});
}

void LogicAnalyser::hand_over(Nanos until) {
  while (!pending_.empty() && pending_.top().t <= until) {
    Edge e = pending_.top();
    pending_.pop();
    if (sent_level_[e.id] == e.level) continue;
    sent_level_[e.id] = e.level;
    sink_.edge(e.t, e.id, e.level);
  }
}

// The world's lines change only at scheduling points, where they are looked at.
void LogicAnalyser::sample_lines() {
  Nanos now = hh_.now();
  draw(now, kExtPower, hh_.cpn_gpio().input(CpnGpio::kData, CpnGpio::kAcPresentBit));
  draw(now, kCharging, hh_.charger().charging());
  draw(now, kCardDetect, hh_.cpn_gpio().input(CpnGpio::kCardDetect, CpnGpio::kCardDetectBit));
  draw(now, kSuspended, hh_.suspended());
  // Between frames the frame line idles high under the port, or is the pin.
  if (now >= ssp_busy_until_) {
    FrameLine line = hh_.ssp().frame_line();
    draw(now, kSspFrame, line != FrameLine::HeldLow);
  }
}

// Between frames the frame line is the pin's at every store that moves it: a
// level store, or a change of its function to or from the port's.
void LogicAnalyser::follow_frame_pin() {
  Nanos now = hh_.now();
  if (now >= ssp_busy_until_) draw(now, kSspFrame, hh_.ssp().frame_line() != FrameLine::HeldLow);
}

// LEDs 1-3 as the service drives them: on, off, or blinking from the moment of
// the setting that started the blink, lit for the on time, dark for the rest
// of the cycle.
void LogicAnalyser::follow_leds(Nanos until) {
  const auto& history = hh_.kernel().leds.history();
  // The settings since the last look are the history's last ones (whoever
  // keeps the history short clears it from the front).
  uint64_t fresh = hh_.kernel().leds.accepted() - led_settings_seen_;
  size_t first = history.size() - static_cast<size_t>(std::min<uint64_t>(fresh, history.size()));
  for (int i = 0; i < 3; ++i) {
    Led& led = leds_[i];
    auto advance_blink = [&](Nanos limit) {
      while (led.blinking && led.next_toggle < limit) {
        led.lit = !led.lit;
        draw(led.next_toggle, kLed1 + i, led.lit);
        led.next_toggle += led.lit ? led.on_time : led.off_time;
      }
    };
    for (size_t k = first; k < history.size(); ++k) {
      const auto& change = history[k];
      // A setting that repeats the LED's state leaves its blink in phase.
      if (change.led != static_cast<uint32_t>(i + 1) || change.state == led.state) continue;
      led.state = change.state;
      advance_blink(change.t);
      using Mode = NotificationLeds::Mode;
      led.blinking = change.state.mode == Mode::Blink;
      led.lit = change.state.mode == Mode::On || led.blinking;
      draw(change.t, kLed1 + i, led.lit);
      if (led.blinking) {
        led.on_time = micros(change.state.on_time_us);
        led.off_time = micros(change.state.total_cycle_us - change.state.on_time_us);
        led.next_toggle = change.t + led.on_time;
        if (led.on_time == 0 || led.off_time == 0) led.blinking = false;  // steady in effect
      }
    }
    advance_blink(until);
  }
  led_settings_seen_ = hh_.kernel().leds.accepted();
}

void LogicAnalyser::one_wire_reset(Nanos start, Nanos low, Nanos total, bool presence) {
  draw(start, kOneWire, false);
  draw(start + low, kOneWire, true);
  if (presence && low + kPresenceWait + kPresenceLow < total) {
    draw(start + low + kPresenceWait, kOneWire, false);
    draw(start + low + kPresenceWait + kPresenceLow, kOneWire, true);
  }
}

void LogicAnalyser::one_wire_byte(Nanos start, Nanos slot, uint8_t sent, uint8_t received) {
  Nanos longest = std::max<Nanos>(slot - kRecovery, 0);
  for (int bit = 0; bit < 8; ++bit) {
    Nanos t = start + bit * slot;
    bool one = (sent >> bit) & 1u;
    bool read_one = (received >> bit) & 1u;
    Nanos low = one ? (read_one ? kWriteOneLow : kSlaveZeroHold) : kWriteZeroLow;
    draw(t, kOneWire, false);
    draw(t + std::min(low, longest), kOneWire, true);
  }
}

void LogicAnalyser::ssp_frame(const SspFrame& f) {
  Nanos bit_time = f.duration / std::max(f.bits, 1);
  bool idle = f.clock_idle_high;
  if (f.frame_driven) {
    draw(f.start, kSspFrame, false);
  } else {
    draw(f.start, kSspFrame, f.frame_level);
  }
  for (int i = 0; i < f.bits; ++i) {
    int shift = f.bits - 1 - i;  // most significant bit first
    bool tx = (f.mosi >> shift) & 1u;
    bool rx = (f.miso >> shift) & 1u;
    Nanos bit_start = f.start + i * bit_time;
    // Phase 1: data changes on the leading clock edge and is sampled on the
    // trailing one; phase 0: data is set up half a bit before the leading edge.
    Nanos data_at = f.late_phase ? bit_start + bit_time / 4 : bit_start;
    Nanos lead = f.late_phase ? bit_start + bit_time / 4 : bit_start + bit_time / 2;
    Nanos trail = f.late_phase ? bit_start + 3 * bit_time / 4 : bit_start + bit_time - bit_time / 8;
    draw(data_at, kSspTransmit, tx);
    draw(data_at, kSspReceive, rx);
    if (f.clocked) {
      draw(lead, kSspClock, !idle);
      draw(trail, kSspClock, idle);
    }
  }
  Nanos end = f.start + f.duration;
  if (f.frame_driven) draw(end, kSspFrame, true);
  ssp_busy_until_ = std::max(ssp_busy_until_, end);
}

}  // namespace vh
