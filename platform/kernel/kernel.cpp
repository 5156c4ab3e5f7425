#include "platform/kernel/kernel.h"

#include <stdexcept>

namespace vh {

namespace {
Kernel* g_active = nullptr;
}

Kernel::Kernel() {
  if (g_active != nullptr) throw std::logic_error("only one virtual handheld at a time");
  g_active = this;
}

Kernel::~Kernel() {
  sched.shutdown();  // no thread may outlive the objects it uses
  g_active = nullptr;
}

Kernel& Kernel::active() {
  if (g_active == nullptr) throw std::logic_error("no virtual handheld is running");
  return *g_active;
}

Kernel* Kernel::active_or_null() { return g_active; }

Kernel& enter_service(const char* name) {
  Kernel& k = Kernel::active();
  if (k.power.in_power_handler()) k.power.record_handler_call(name);
  k.sched.preemption_point();
  return k;
}

uint32_t& Kernel::last_error() {
  SimThread* t = sched.current();
  return t ? t->last_error : controller_last_error_;
}

}  // namespace vh
