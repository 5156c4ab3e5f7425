// Events, waits, threads, the interlocked calls and the last error, for one
// processor and one thread. A named event is one event system-wide; a wait
// that nothing could end (no time-out, nothing bound to set the event) ends
// the run instead of hanging it. CreateThread keeps the routine and starts
// nothing: this layer runs one program to completion.
#include "driver/os_services.h"
#include "target/qemu/os/layer.h"
#include "target/qemu/os/services.h"

namespace {

const int kMaxEvents = 32;
const int kNameUnits = 40;
const uint32_t kEventHandleBase = 0x45560000u;  // "EV"
const uint32_t kThreadHandleBase = 0x54480000u; // "TH"
const DWORD kErrorAlreadyExists = 183;

struct Event {
  int references;  // 0: the slot is free
  bool manualReset;
  volatile bool signalled;
  uint32_t pulses, sets;
  WCHAR name[kNameUnits];  // empty: unnamed
};

Event g_events[kMaxEvents];
DWORD g_lastError = 0;
LPTHREAD_START_ROUTINE g_threads[4];
int g_threadCount = 0;

bool SameName(const WCHAR* a, const WCHAR* b) {
  for (int i = 0; i < kNameUnits; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return false;
}

Event* EventOf(HANDLE handle) {
  const uint32_t h = reinterpret_cast<uint32_t>(handle);
  if (h - kEventHandleBase >= static_cast<uint32_t>(kMaxEvents)) return nullptr;
  Event* e = &g_events[h - kEventHandleBase];
  return e->references > 0 ? e : nullptr;
}

HANDLE HandleOf(const Event* e) { return reinterpret_cast<HANDLE>(kEventHandleBase + (e - g_events)); }

int NameLength(const WCHAR* name) {
  int n = 0;
  while (name[n] != 0) {
    if (++n == kNameUnits) return -1;
  }
  return n;
}

}  // namespace

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                                      LPCWSTR name) {
  if (name != nullptr && NameLength(name) < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (name != nullptr && name[0] != 0) {
    for (Event& e : g_events) {
      if (e.references > 0 && SameName(e.name, name)) {
        ++e.references;
        SetLastError(kErrorAlreadyExists);
        return HandleOf(&e);
      }
    }
  }
  for (Event& e : g_events) {
    if (e.references != 0) continue;
    e = Event{};
    e.references = 1;
    e.manualReset = manualReset != 0;
    e.signalled = initialState != 0;
    for (int i = 0; name != nullptr && i < kNameUnits && name[i] != 0; ++i) e.name[i] = name[i];
    SetLastError(ERROR_SUCCESS);
    return HandleOf(&e);
  }
  Print("CreateEventW: no room for another event\n");
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

extern "C" BOOL WINAPI SetEvent(HANDLE handle) {
  Event* e = EventOf(handle);
  if (e == nullptr) return FALSE;
  ++e->sets;
  e->signalled = true;
  return TRUE;
}

// No thread can be waiting here, so a pulse releases no one and leaves the
// event non-signalled; it is counted for the programs to see.
extern "C" BOOL WINAPI PulseEvent(HANDLE handle) {
  Event* e = EventOf(handle);
  if (e == nullptr) return FALSE;
  ++e->pulses;
  e->signalled = false;
  return TRUE;
}

extern "C" BOOL WINAPI ResetEvent(HANDLE handle) {
  Event* e = EventOf(handle);
  if (e == nullptr) return FALSE;
  e->signalled = false;
  return TRUE;
}

extern "C" BOOL WINAPI CloseHandle(HANDLE handle) {
  Event* e = EventOf(handle);
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --e->references;
  return TRUE;
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  Event* e = EventOf(handle);
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (milliseconds == INFINITE && !e->signalled && !AnInterruptCanSet(handle)) {
    Print("WaitForSingleObject: a wait without end on an event nothing can set\n");
    ExitRun(kExitUnsupportedService);
  }
  const uint32_t start = TickCount();
  while (!e->signalled) {
    if (milliseconds != INFINITE && TickCount() - start >= milliseconds) return WAIT_TIMEOUT;
    IdleUntilInterrupt();
  }
  if (!e->manualReset) e->signalled = false;
  return WAIT_OBJECT_0;
}

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start,
                                      LPVOID, DWORD, LPDWORD threadId) {
  if (start == nullptr || g_threadCount == 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  g_threads[g_threadCount] = start;
  if (threadId != nullptr) *threadId = kThreadHandleBase + g_threadCount;
  Printf("CreateThread: routine at 0x%08x kept, not started (one program runs to completion)\n",
         reinterpret_cast<uint32_t>(start));
  return reinterpret_cast<HANDLE>(kThreadHandleBase + g_threadCount++);
}

// The one running program is the loader's thread, at the level a CE 3.0
// application starts at (THREAD_PRIORITY_NORMAL, 3) until it sets another.
namespace {
int g_runningPriority = 3;
}

extern "C" BOOL WINAPI SetThreadPriority(HANDLE thread, int priority) {
  if (priority < 0 || priority > 7) return FALSE;
  if (thread == CURRENT_THREAD_PSEUDO_HANDLE) g_runningPriority = priority;
  return TRUE;
}

extern "C" int WINAPI GetThreadPriority(HANDLE thread) {
  return thread == CURRENT_THREAD_PSEUDO_HANDLE ? g_runningPriority : 3;
}

// One processor: with interrupts off for the read and the store, nothing can
// come between them.
extern "C" LONG WINAPI InterlockedCompareExchange(LONG volatile* target, LONG exchange,
                                                  LONG comparand) {
  const uint32_t state = DisableInterrupts();
  const LONG old = *target;
  if (old == comparand) *target = exchange;
  RestoreInterrupts(state);
  return old;
}

extern "C" LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value) {
  const uint32_t state = DisableInterrupts();
  const LONG old = *target;
  *target = value;
  RestoreInterrupts(state);
  return old;
}

extern "C" void WINAPI SetLastError(DWORD error) { g_lastError = error; }
extern "C" DWORD WINAPI GetLastError(void) { return g_lastError; }

EventCounts CountsOfEvent(const WCHAR* name) {
  for (const Event& e : g_events) {
    if (e.references > 0 && SameName(e.name, name)) return EventCounts{true, e.sets, e.pulses};
  }
  return EventCounts{false, 0, 0};
}

int CreatedThreads() { return g_threadCount; }
