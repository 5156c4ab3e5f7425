// The layer itself, before the driver relies on it: Sleep on the tick, the
// events and waits, the interlocked calls, and the system-interrupt bindings.
#include "driver/os_services.h"
#include "target/qemu/os/services.h"
#include "target/qemu/programs/check.h"

const char* const kProgramName = "boot_check";

namespace {

void SleepWaitsAtLeastItsMilliseconds() {
  const DWORD sleeps[] = {1, 2, 10, 35, 100};
  for (DWORD ms : sleeps) {
    const uint32_t before = TickCount();
    Sleep(ms);
    const uint32_t slept = TickCount() - before;
    if (slept < ms || slept > ms + 1) {
      Printf("Sleep(%u) took %u ticks\n", ms, slept);
      ++g_failedChecks;
    }
  }
}

void NamedEventsAreOneEventSystemWide() {
  HANDLE a = CreateEventW(0, FALSE, FALSE, L"BATTINT");
  HANDLE b = CreateEventW(0, FALSE, FALSE, L"BATTINT");
  HANDLE other = CreateEventW(0, FALSE, FALSE, L"PwrActiveEvent");
  CHECK(a != 0 && a == b && other != a);
  CHECK_EQ(TRUE, SetEvent(b));
  CHECK_EQ(WAIT_OBJECT_0, WaitForSingleObject(a, 0));
  CHECK_EQ(WAIT_TIMEOUT, WaitForSingleObject(a, 0));  // auto-reset
  CHECK_EQ(TRUE, SetEvent(a));
  CHECK_EQ(TRUE, PulseEvent(a));  // no waiter: released no one, left non-signalled
  CHECK_EQ(WAIT_TIMEOUT, WaitForSingleObject(a, 0));
  const uint32_t before = TickCount();
  CHECK_EQ(WAIT_TIMEOUT, WaitForSingleObject(other, 20));
  CHECK(TickCount() - before >= 20);
  CHECK_EQ(TRUE, CloseHandle(a));
  CHECK_EQ(TRUE, SetEvent(b));  // the other holder keeps the event
  CHECK_EQ(TRUE, CloseHandle(b));
  CHECK_EQ(FALSE, SetEvent(b));  // gone with its last handle
  CHECK_EQ(WAIT_FAILED, WaitForSingleObject(reinterpret_cast<HANDLE>(0x1234), 0));
  CloseHandle(other);
}

void InterlockedCallsSwapAndCompare() {
  LONG volatile word = 5;
  CHECK_EQ(5, InterlockedCompareExchange(&word, 7, 4));
  CHECK_EQ(5, word);
  CHECK_EQ(5, InterlockedCompareExchange(&word, 7, 5));
  CHECK_EQ(7, word);
  CHECK_EQ(7, InterlockedExchange(&word, 0));
  CHECK_EQ(0, word);
}

void SystemInterruptsBindThroughTheMask() {
  const uint32_t icmr = pxa::kIntc + pxa::kIcmr, gpio0 = 1u << pxa::kSourceGpio0;
  HANDLE event = CreateEventW(0, FALSE, FALSE, 0);
  CHECK_EQ(FALSE, InterruptInitialize(99, event, 0, 0));  // no such system interrupt
  CHECK_EQ(FALSE, InterruptInitialize(18, 0, 0, 0));
  CHECK_EQ(0u, pxa::Read(icmr) & gpio0);
  CHECK_EQ(TRUE, InterruptInitialize(18, event, 0, 0));
  CHECK_EQ(gpio0, pxa::Read(icmr) & gpio0);
  CHECK_EQ(FALSE, InterruptInitialize(18, event, 0, 0));  // bound already
  CHECK_EQ(TRUE, SetInterruptEvent(18));
  CHECK_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
  CHECK_EQ(FALSE, SetInterruptEvent(21));  // nothing bound to it here
  InterruptDisable(18);
  CHECK_EQ(0u, pxa::Read(icmr) & gpio0);
  CloseHandle(event);
}

}  // namespace

int RunProgram() {
  SleepWaitsAtLeastItsMilliseconds();
  NamedEventsAreOneEventSystemWide();
  InterlockedCallsSwapAndCompare();
  SystemInterruptsBindThroughTheMask();
  return ProgramResult();
}
