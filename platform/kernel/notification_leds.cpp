/*
 * Checks LED settings before storing them: set() builds a complete State, counts and drops a bad
 * one, and otherwise writes the LED's slot and the history together. state() reads the slot while
 * sequence() replays the history, so clearing the history shortens a sequence but leaves the
 * current states alone.
 */
#include "platform/kernel/notification_leds.h"

namespace vh {

bool NotificationLeds::set(Nanos t, uint32_t led, int32_t mode, const Timing& timing) {
  const int32_t total_cycle_us = timing.total_cycle_us, on_time_us = timing.on_time_us;
  State s;
  s.off_time_us = timing.off_time_us;
  s.meta_cycle_on = timing.meta_cycle_on;
  s.meta_cycle_off = timing.meta_cycle_off;
  switch (mode) {
    case 0: s.mode = Mode::Off; break;
    case 1: s.mode = Mode::On; break;
    case 2:
      // An on time equal to the cycle passes: 500000 of 500000 is accepted, 500001 is refused.
      if (total_cycle_us <= 0 || on_time_us < 0 || on_time_us > total_cycle_us) {
        ++refused_;
        return false;
      }
      s.mode = Mode::Blink;
      s.total_cycle_us = total_cycle_us;
      s.on_time_us = on_time_us;
      break;
    default:
      ++refused_;
      return false;
  }
  // Must come before the index into states_: LED 3 passes, LED 4 is refused.
  if (led >= kLedCount) {
    ++refused_;
    return false;
  }
  states_[led] = s;
  history_.push_back({t, led, s});
  return true;
}

NotificationLeds::State NotificationLeds::state(uint32_t led) const {
  return led < kLedCount ? states_[led] : State{};
}

std::string NotificationLeds::observable(const State& s) {
  switch (s.mode) {
    case Mode::Unset: return "unset";
    case Mode::Off: return "off";
    case Mode::On: return "on";
    case Mode::Blink:
      if (s.total_cycle_us == kFastCycleUs && s.on_time_us == kFastOnUs) return "fast";
      if (s.total_cycle_us == kSlowCycleUs && s.on_time_us == kSlowOnUs) return "slow";
      return "blink";
  }
  return "unset";
}

std::vector<std::string> NotificationLeds::sequence(uint32_t led) const {
  std::vector<std::string> out;
  for (const auto& c : history_) {
    if (c.led != led) continue;
    std::string o = observable(c.state);
    // Only neighbours are compared, so off, off, fast, off gives off, fast, off.
    if (out.empty() || out.back() != o) out.push_back(o);
  }
  return out;
}

}  // namespace vh
