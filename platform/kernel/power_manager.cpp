/*
 * Moves the system between awake and suspended in two steps: a request or wake only sets a pending
 * flag and queues a scheduler callback, and take_suspend() or take_resume() then does the work.
 * Driver threads are frozen from the request until the very end of the resume.
 */
#include "platform/kernel/power_manager.h"

#include "platform/kernel/kernel.h"

namespace vh {

Scheduler& PowerManager::sched() const { return Kernel::active().sched; }

void PowerManager::attach_driver(std::function<void()> power_down, std::function<void()> power_up) {
  power_down_ = std::move(power_down);
  power_up_ = std::move(power_up);
}

void PowerManager::detach_driver() {
  power_down_ = nullptr;
  power_up_ = nullptr;
}

bool PowerManager::request_suspend() {
  if (suspended_) {
    ++ignored_;
    return false;
  }
  if (pending_) return true;
  pending_ = true;
  // No other driver thread runs from here on; the caller keeps the CPU until
  // it blocks, and the suspend is the first thing the scheduler does then.
  sched().set_frozen(true);
  // Queued for the current time, not called here, so that the power-down entry runs in the
  // scheduler's context and not on the requesting thread.
  sched().at(sched().now(), [this] { take_suspend(); });
  return true;
}

void PowerManager::press_power_button() {
  if (suspended_) {
    wake(WakeSource::PowerButton);
  } else if (!pending_) {
    request_suspend();
  }
}

bool PowerManager::wake(WakeSource source) {
  if (!suspended_ || resume_pending_ || !wake_enabled(source)) return false;
  resume_pending_ = true;
  sched().at(sched().now(), [this] { take_resume(); });
  return true;
}

void PowerManager::enable_wake(WakeSource source, bool on) {
  if (on) {
    enabled_.insert(source);
  } else {
    enabled_.erase(source);
  }
}

bool PowerManager::wake_enabled(WakeSource source) const {
  return source == WakeSource::PowerButton || enabled_.count(source) != 0;
}

Nanos PowerManager::suspended_time() const {
  // Two seconds into a second sleep, after a first of three seconds, this gives five.
  return suspended_total_ + (asleep_ ? sched().now() - suspended_at_ : 0);
}

uint64_t PowerManager::handler_calls_not_allowed() const {
  uint64_t n = 0;
  for (const auto& [service, count] : handler_calls_) {
    if (service != "SetInterruptEvent") n += count;
  }
  return n;
}

void PowerManager::take_suspend() {
  pending_ = false;
  // Set before the entry point runs, so a suspend request made from inside it is counted as
  // ignored.
  suspended_ = true;
  ++suspends_;
  if (power_down_) {
    in_handler_ = true;
    power_down_();
    in_handler_ = false;
  }
  suspended_at_ = sched().now();
  asleep_ = true;
  sched().pause_timeouts();
  for (auto& f : on_power_state) f(true);
}

void PowerManager::take_resume() {
  sched().resume_timeouts();
  suspended_total_ += sched().now() - suspended_at_;
  asleep_ = false;
  for (auto& f : on_power_state) f(false);
  if (power_up_) {
    in_handler_ = true;
    power_up_();
    in_handler_ = false;
  }
  // Cleared only after the power-up entry; until then suspend requests are ignored and further
  // wakes refused. Thawing comes last, so the threads find the resume complete.
  suspended_ = false;
  resume_pending_ = false;
  ++resumes_;
  sched().set_frozen(false);
}

}  // namespace vh
