// The virtual handheld's operating system: the scheduler and clock, kernel
// objects, interrupts, the driver's address space, API sets, the registry,
// the device manager, the notification LEDs and the power manager. The
// driver's services (os_services.h) reach the active kernel.
#pragma once

#include <cstdint>

#include "platform/kernel/api_sets.h"
#include "platform/kernel/device_manager.h"
#include "platform/kernel/faults.h"
#include "platform/kernel/interrupts.h"
#include "platform/kernel/keyboard_input.h"
#include "platform/kernel/notification_leds.h"
#include "platform/kernel/objects.h"
#include "platform/kernel/power_manager.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/scheduler.h"
#include "platform/kernel/virtual_memory.h"

namespace vh {

class Kernel {
 public:
  Kernel();
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  static Kernel& active() {  // throws when no kernel exists
    if (active_ == nullptr) [[unlikely]] no_kernel();
    return *active_;
  }
  static Kernel* active_or_null() { return active_; }

  Nanos now() const { return sched.now(); }
  // The calling thread's last error (the controller has one of its own).
  uint32_t& last_error();

  Scheduler sched;
  Faults faults;
  Objects objects{sched};
  Interrupts interrupts{objects};
  VirtualMemory vm{faults};
  ApiSets api_sets;
  Registry registry;
  DeviceManager devices;
  NotificationLeds leds;
  KeyboardInput keyboard;
  PowerManager power;

 private:
  [[noreturn]] static void no_kernel();
  static Kernel* active_;
  uint32_t controller_last_error_ = 0;
};

// Out of line, so that a service's way in stays a few instructions.
[[gnu::cold, gnu::noinline]] void record_call_from_power_handler(Kernel& k, const char* name);

// Every service of the platform is entered here: a pre-emption point for the
// calling thread, and a call recorded when it comes from a power handler.
inline Kernel& enter_service(const char* name) {
  Kernel& k = Kernel::active();
  if (k.power.in_power_handler()) [[unlikely]] record_call_from_power_handler(k, name);
  k.sched.preemption_point();
  return k;
}

// The way in of a service that keeps its other way out of line (Sleep, some
// eighty times a pass): true when there is no power handler to record and the
// pre-emption point has nothing to do but count (counted). False: nothing is
// done yet, and enter_service() takes the call.
inline bool enter_service_quietly(Kernel& k) {
  return !k.power.in_power_handler() && k.sched.quiet_point();
}

}  // namespace vh
