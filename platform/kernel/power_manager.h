// The power manager: suspends and resumes the system as the platform does.
//
// A suspend is asked for by keybd_event(VK_OFF) (the key going down; the
// driver sends it with KEYEVENTF_SILENT) from any thread, or by the world
// (the power button, request_suspend()). It is taken at the next scheduling
// point after the request: from the request on, no other driver thread gets
// the CPU; the caller runs on until it next blocks (a wait, a Sleep, its end)
// and stays frozen there. With seeded pre-emption on, the running thread
// stops at its next kernel call or bus access instead, as under the
// platform's power thread, which ranks above the driver's. Then, in kernel context (a callback of the
// scheduler, on no driver thread), the power-down entry points of the loaded
// driver run, and the system counts as suspended, with every driver thread
// (the driver's own and client threads) frozen wherever it stands.
//
// While suspended:
//  * device time passes on the virtual clock: the world's models go on,
//    scheduled world events fire, and hardware interrupts are raised and set
//    their events as always, but no driver thread runs to see them;
//  * the OS timer's count keeps following the virtual clock (the model does
//    not power the timer down). Nothing in the driver measures an interval
//    across a suspend: its OS-timer delays busy-wait without blocking, and a
//    suspend lands at a blocking call (or, pre-empting, at any point);
//  * the time-outs of driver threads' waits and sleeps stand still, as the
//    platform's tick count excludes suspended time: each keeps what was left
//    of it at the suspend and runs on from the resume (a monitor thread in its
//    5-second wait sees the event the resume sets first, not a time-out);
//  * a suspend request (from the world, or keybd_event(VK_OFF) from kernel
//    context) is ignored and counted: the system is off already, and the
//    request is not remembered for after the wake. A request made while a
//    suspend is pending is merged into it;
//  * the power button always wakes the system; other wake sources (external
//    power plugged in, or a source another area defines) wake it only while
//    the world has enabled them. A press of the power button while a suspend
//    is pending does nothing.
//
// A wake is taken in kernel context as soon as it is signalled: the power-up
// entry points run, then the threads are thawed and run in the order they
// became ready; a thread stopped in the middle of a pass continues that pass.
// Neither entry point may wait or sleep: they run on no thread of their own.
// The handheld attaches the driver's SPI_PowerDown and SPI_PowerUp when its
// SPI_Init succeeds and detaches them at the unload; an unload while
// suspended wakes the system first, since the unload needs a thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <set>
#include <vector>

#include "platform/kernel/clock.h"

namespace vh {

class Scheduler;

enum class WakeSource {
  PowerButton,    // always enabled
  ExternalPower,  // external power plugged in
  Other,          // any other source a world area signals
};

class PowerManager {
 public:

  // The device manager's power entry points of the loaded driver.
  void attach_driver(std::function<void()> power_down, std::function<void()> power_up);
  void detach_driver();
  // A driver's SPI_Init succeeded and its entry points are attached.
  bool driver_attached() const { return static_cast<bool>(power_down_); }

  // keybd_event(VK_OFF), or the world: true when the request was accepted
  // (a new suspend, or merged into a pending one), false when ignored.
  bool request_suspend();
  // Suspends when awake, wakes when suspended, nothing while a suspend is pending.
  void press_power_button();
  // A wake source fires; true when it starts a resume.
  bool wake(WakeSource source);
  void enable_wake(WakeSource source, bool on);
  bool wake_enabled(WakeSource source) const;

  bool suspend_pending() const { return pending_; }
  // From the power-down entry point's start to the power-up entry point's end.
  bool suspended() const { return suspended_; }
  // True while an entry point of the driver runs (the suspend or resume context).
  bool in_power_handler() const { return in_handler_; }
  uint64_t suspend_count() const { return suspends_; }
  uint64_t resume_count() const { return resumes_; }
  uint64_t ignored_requests() const { return ignored_; }
  // The services the driver called from its power entry points, by name, with
  // how often; the platform allows only a few there (SetInterruptEvent).
  void record_handler_call(const char* service) { ++handler_calls_[service]; }
  const std::map<std::string, uint64_t>& handler_calls() const { return handler_calls_; }
  // Such calls other than SetInterruptEvent.
  uint64_t handler_calls_not_allowed() const;
  // Device time spent asleep so far: from the end of each power-down entry
  // to the start of the power-up entry.
  Nanos suspended_time() const;

  // Called in kernel context with true once the power-down entry has run,
  // and with false just before the power-up entry runs: for models whose
  // behaviour follows the system's power state.
  std::vector<std::function<void(bool suspended)>> on_power_state;

 private:
  void take_suspend();
  void take_resume();
  Scheduler& sched() const;  // the active kernel's

  std::function<void()> power_down_, power_up_;
  std::set<WakeSource> enabled_;
  bool pending_ = false;
  bool suspended_ = false;
  bool resume_pending_ = false;
  bool in_handler_ = false;
  bool asleep_ = false;  // between the two entry points
  uint64_t suspends_ = 0, resumes_ = 0, ignored_ = 0;
  Nanos suspended_at_ = 0, suspended_total_ = 0;
  std::map<std::string, uint64_t> handler_calls_;
};

}  // namespace vh
