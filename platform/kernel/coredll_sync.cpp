// Events, waits, threads and the per-thread last error, as COREDLL offers them.
#include "driver/os_services.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/wide_text.h"

using vh::from_handle;
using vh::Kernel;
using vh::to_handle;

extern "C" {

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return to_handle(
      Kernel::active().objects.create_event(vh::from_wide(name), manualReset, initialState));
}

BOOL SetEvent(HANDLE event) { return Kernel::active().objects.set_event(from_handle(event)); }

BOOL PulseEvent(HANDLE event) { return Kernel::active().objects.pulse_event(from_handle(event)); }

BOOL ResetEvent(HANDLE event) { return Kernel::active().objects.reset_event(from_handle(event)); }

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return Kernel::active().objects.wait(from_handle(object), milliseconds);
}

BOOL CloseHandle(HANDLE object) { return Kernel::active().objects.close(from_handle(object)); }

void Sleep(DWORD milliseconds) { Kernel::active().sched.sleep(vh::millis(milliseconds)); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD threadId) {
  Kernel& k = Kernel::active();
  if (k.faults.should_fail(vh::Service::CreateThread) || start == nullptr) return nullptr;
  vh::SimThread* t = k.sched.spawn("driver thread", [start, parameter] { start(parameter); });
  if (threadId != nullptr) *threadId = static_cast<DWORD>(t->id);
  return to_handle(k.objects.thread_handle(t));
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  Kernel& k = Kernel::active();
  vh::SimThread* t = thread == CURRENT_THREAD_PSEUDO_HANDLE ? k.sched.current()
                                                            : k.objects.thread_of(from_handle(thread));
  if (t == nullptr || priority < 0 || priority > 7) return FALSE;
  t->priority = priority;  // recorded; every driver thread runs at the same level
  return TRUE;
}

// One simulated CPU and no pre-emption inside a call: a plain exchange is atomic.
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  LONG old = *target;
  if (old == comparand) *target = exchange;
  return old;
}

LONG InterlockedExchange(LONG volatile* target, LONG value) {
  LONG old = *target;
  *target = value;
  return old;
}

void SetLastError(DWORD error) { Kernel::active().last_error() = error; }

DWORD GetLastError(void) { return Kernel::active().last_error(); }

}  // extern "C"
