// Events, waits, threads and the per-thread last error, as COREDLL offers them.
#include "driver/os_services.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/resume_thread.h"
#include "platform/kernel/thread_priority.h"
#include "platform/kernel/wide_text.h"

using vh::from_handle;
using vh::Kernel;
using vh::to_handle;

// On the handheld a timer interrupt can land just after a service has done
// its work, before the caller's next instruction: under seeded pre-emption a
// thread is pre-empted on its way out of the services that do not block, too.
namespace {
void leave_service(Kernel& k) {
  if (k.sched.preempting()) k.sched.preemption_point();
}
template <typename R>
R leave_service(Kernel& k, R result) {
  leave_service(k);
  return result;
}
}  // namespace

extern "C" {

// Opening a name that is open already hands out the existing event, with the
// attributes its creator gave it, and says so in the last error.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  constexpr DWORD kErrorAlreadyExists = 183;
  Kernel& k = vh::enter_service("CreateEventW");
  bool existed = false;
  HANDLE h = to_handle(k.objects.create_event(vh::from_wide(name), manualReset, initialState, &existed));
  if (existed) k.last_error() = kErrorAlreadyExists;
  return leave_service(k, h);
}

BOOL SetEvent(HANDLE event) {
  Kernel& k = vh::enter_service("SetEvent");
  return leave_service(k, k.objects.set_event(from_handle(event)));
}

BOOL PulseEvent(HANDLE event) {
  Kernel& k = vh::enter_service("PulseEvent");
  return leave_service(k, k.objects.pulse_event(from_handle(event)));
}

BOOL ResetEvent(HANDLE event) {
  Kernel& k = vh::enter_service("ResetEvent");
  return leave_service(k, k.objects.reset_event(from_handle(event)));
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return vh::enter_service("WaitForSingleObject").objects.wait(from_handle(object), milliseconds);
}

BOOL CloseHandle(HANDLE object) {
  Kernel& k = vh::enter_service("CloseHandle");
  return leave_service(k, k.objects.close(from_handle(object)));
}

}  // extern "C"

namespace {
// Out of line, so that the common Sleep saves no registers for it.
[[gnu::noinline]] void sleep_entered_the_long_way(DWORD milliseconds) {
  vh::enter_service("Sleep").sched.sleep(vh::millis(milliseconds));
}
}  // namespace

extern "C" {

void Sleep(DWORD milliseconds) {
  Kernel& k = Kernel::active();
  if (vh::enter_service_quietly(k)) [[likely]] return k.sched.sleep(vh::millis(milliseconds));
  sleep_entered_the_long_way(milliseconds);
}

// The creation flags the system knows: CREATE_SUSPENDED (the thread runs
// from its ResumeThread on), and STACK_SIZE_PARAM_IS_A_RESERVATION (the stack
// size is a reservation; every stack here is the same fixed size, so it
// changes nothing). Any other bit is refused with ERROR_INVALID_PARAMETER, as
// the system does.
namespace {
constexpr DWORD kCreateSuspended = 0x00000004, kStackSizeIsReservation = 0x00010000;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  Kernel& k = vh::enter_service("CreateThread");
  if (k.faults.should_fail(vh::Service::CreateThread)) return nullptr;
  if ((creationFlags & ~(kCreateSuspended | kStackSizeIsReservation)) != 0 || start == nullptr) {
    k.last_error() = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  vh::Objects* objects = &k.objects;
  vh::Scheduler* sched = &k.sched;
  vh::SimThread* t = k.sched.spawn("driver thread", [objects, sched, start, parameter] {
    objects->wait_until_resumed(sched->current());
    start(parameter);
  });
  if ((creationFlags & kCreateSuspended) != 0) objects->hold_at_start(t);
  if (threadId != nullptr) *threadId = static_cast<DWORD>(t->id);
  return leave_service(k, to_handle(k.objects.thread_handle(t)));
}

DWORD ResumeThread(HANDLE thread) {
  Kernel& k = vh::enter_service("ResumeThread");
  vh::SimThread* t = k.objects.thread_of(from_handle(thread));
  if (t == nullptr) {
    k.last_error() = ERROR_INVALID_HANDLE;
    return 0xFFFFFFFFu;
  }
  return leave_service(k, k.objects.resume(t));
}

}  // extern "C"

// The system's four priority services (thread_priority.h): the levels 0-255
// themselves, and the scale of the system's earlier versions, 0-7, which is
// the lowest eight of them.
namespace {
vh::SimThread* thread_named(Kernel& k, HANDLE thread) {
  return thread == CURRENT_THREAD_PSEUDO_HANDLE ? k.sched.current() : k.objects.thread_of(from_handle(thread));
}

// `priority` counts on a scale of `levels` steps from `first_level`.
BOOL set_priority(Kernel& k, HANDLE thread, int priority, int first_level, int levels) {
  vh::SimThread* t = thread_named(k, thread);
  if (t == nullptr) {
    k.last_error() = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  if (priority < 0 || priority >= levels) {
    k.last_error() = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  k.sched.set_priority(t, first_level + priority);
  return TRUE;
}

// The thread's level counted from `first_level`: below 0 for a level above it.
int priority_of(Kernel& k, HANDLE thread, int first_level) {
  vh::SimThread* t = thread_named(k, thread);
  if (t == nullptr) {
    k.last_error() = ERROR_INVALID_HANDLE;
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return leave_service(k, t->priority - first_level);
}

constexpr int kAllLevels = vh::kLowestLevel + 1;
}  // namespace

extern "C" {

BOOL SetThreadPriority(HANDLE thread, int priority) {
  Kernel& k = vh::enter_service("SetThreadPriority");
  return set_priority(k, thread, priority, vh::kFirstLegacyLevel, vh::kLegacyLevels);
}

int GetThreadPriority(HANDLE thread) {
  return priority_of(vh::enter_service("GetThreadPriority"), thread, vh::kFirstLegacyLevel);
}

BOOL CeSetThreadPriority(HANDLE thread, int priority) {
  Kernel& k = vh::enter_service("CeSetThreadPriority");
  return set_priority(k, thread, priority, vh::kHighestLevel, kAllLevels);
}

int CeGetThreadPriority(HANDLE thread) {
  return priority_of(vh::enter_service("CeGetThreadPriority"), thread, vh::kHighestLevel);
}

// One simulated CPU and no pre-emption inside a call: a plain exchange is
// atomic. The thread may be pre-empted on its way in, and on its way out.
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  Kernel& k = vh::enter_service("InterlockedCompareExchange");
  LONG old = *target;
  if (old == comparand) *target = exchange;
  leave_service(k);
  return old;
}

LONG InterlockedExchange(LONG volatile* target, LONG value) {
  Kernel& k = vh::enter_service("InterlockedExchange");
  LONG old = *target;
  *target = value;
  leave_service(k);
  return old;
}

void SetLastError(DWORD error) { vh::enter_service("SetLastError").last_error() = error; }

DWORD GetLastError(void) { return vh::enter_service("GetLastError").last_error(); }

}  // extern "C"
