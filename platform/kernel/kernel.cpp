/*
 * Holds the pointer to the one running Kernel, through which the services find it, and picks whose
 * last error a call uses.
 */
#include "platform/kernel/kernel.h"

#include <stdexcept>

namespace vh {

Kernel* Kernel::active_ = nullptr;

Kernel::Kernel() {
  // Thrown before active_ is changed, so the first kernel stays active.
  if (active_ != nullptr) throw std::logic_error("only one virtual handheld at a time");
  active_ = this;
}

Kernel::~Kernel() {
  sched.shutdown();  // no thread may outlive the objects it uses
  active_ = nullptr;
}

void record_call_from_power_handler(Kernel& k, const char* name) { k.power.record_handler_call(name); }

void Kernel::no_kernel() { throw std::logic_error("no virtual handheld is running"); }

uint32_t& Kernel::last_error() {
  SimThread* t = sched.current();
  // Outside a simulated thread, current() is null and the controller's own value is used.
  return t ? t->last_error : controller_last_error_;
}

}  // namespace vh
