// The notification-LED service: what each LED shows now, and every setting
// the service accepted, in order, for tests and the simulator.
//
// A setting names an LED and a mode: off, steadily on, or blinking with a
// total cycle time and an on time in microseconds. The service keeps the
// rest of the record as given, as the platform's LED driver receives it: the
// off time (microseconds) and the meta cycle (blinks on, blinks off, for a
// blink that comes in bursts; 0 and 0 for a plain blink). The handheld has LEDs 0 to
// kLedCount - 1; a setting for another LED, with an unknown mode, or a blink
// whose times make no sense (a period of 0 or less, an on time outside it)
// is refused and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"

namespace vh {

class NotificationLeds {
 public:
  static constexpr uint32_t kLedCount = 4;
  enum class Mode { Unset, Off, On, Blink };
  struct State {
    Mode mode = Mode::Unset;
    int32_t total_cycle_us = 0;  // blink only
    int32_t on_time_us = 0;      // blink only
    int32_t off_time_us = 0;     // as the setting gave it
    int32_t meta_cycle_on = 0;   // as the setting gave it
    int32_t meta_cycle_off = 0;  // as the setting gave it
    bool operator==(const State&) const = default;
  };
  struct Change {
    Nanos t;
    uint32_t led;
    State state;
  };
  // The charge indicator's two blinks, as observables.
  static constexpr int32_t kFastCycleUs = 500000, kFastOnUs = 200000;
  static constexpr int32_t kSlowCycleUs = 1000000, kSlowOnUs = 500000;

  // The fields of a settings record past the LED and the mode.
  struct Timing {
    int32_t total_cycle_us = 0;
    int32_t on_time_us = 0;
    int32_t off_time_us = 0;
    int32_t meta_cycle_on = 0;
    int32_t meta_cycle_off = 0;
  };
  // Applies a setting at time `t`; false (and nothing changes) when refused.
  // Mode numbers are the service's: 0 off, 1 on, 2 blink. The total cycle and
  // on time mean something only for a blink and are kept only for one; the
  // off time and meta cycle are kept as given.
  bool set(Nanos t, uint32_t led, int32_t mode, const Timing& timing);
  bool set(Nanos t, uint32_t led, int32_t mode, int32_t total_cycle_us, int32_t on_time_us) {
    return set(t, led, mode, Timing{total_cycle_us, on_time_us, 0, 0, 0});
  }

  State state(uint32_t led) const;
  // "unset", "off", "on", "fast" (500000/200000 us), "slow" (1000000/500000
  // us) or "blink" (any other blink).
  std::string observable(uint32_t led) const { return observable(state(led)); }
  static std::string observable(const State& s);
  // Every accepted setting, also those that repeat the LED's state.
  const std::vector<Change>& history() const { return history_; }
  // One LED's observables over time, repeats dropped ("off", "fast", ...).
  std::vector<std::string> sequence(uint32_t led) const;
  uint64_t refused() const { return refused_; }
  void clear_history() { history_.clear(); }

 private:
  State states_[kLedCount];
  std::vector<Change> history_;
  uint64_t refused_ = 0;
};

}  // namespace vh
