// Time: a millisecond tick from the OS timer's match register 3, and Sleep
// as an idle wait for ticks. The tick's handler keeps the match one period
// ahead of the last, so the layer never reads the count register after boot:
// that register is the driver's (OstDelay), and a bus trace shows only its
// reads there.
#include "driver/os_services.h"
#include "target/qemu/os/layer.h"

namespace {
// 3.6864 MHz is 3686.4 ticks a millisecond: four periods of 3686 and one of
// 3688 make five milliseconds exactly.
const uint32_t kTicksPerMs = 3686;
const uint32_t kFifthPeriodExtra = 2;

volatile uint32_t g_milliseconds = 0;
uint32_t g_nextMatch = 0;
uint32_t g_phase = 0;

uint32_t NextPeriod() {
  g_phase = (g_phase + 1) % 5;
  return kTicksPerMs + (g_phase == 0 ? kFifthPeriodExtra : 0);
}
}  // namespace

void LayerAccessBegin() { pxa::Write(pxa::kOst + pxa::kOsmr2, kLayerAccessBegin); }
void LayerAccessEnd() { pxa::Write(pxa::kOst + pxa::kOsmr2, kLayerAccessEnd); }

void StartSystemTick() {
  LayerAccessBegin();
  g_nextMatch = pxa::Read(pxa::kOst + pxa::kOscr) + NextPeriod();
  pxa::Write(pxa::kOst + pxa::kOsmr3, g_nextMatch);
  pxa::Write(pxa::kOst + pxa::kOssr, pxa::kOstMatch3Bit);
  pxa::Write(pxa::kOst + pxa::kOier, pxa::Read(pxa::kOst + pxa::kOier) | pxa::kOstMatch3Bit);
  const uint32_t tick = 1u << pxa::kSourceOstMatch3;
  pxa::Write(pxa::kIntc + pxa::kIclr, pxa::Read(pxa::kIntc + pxa::kIclr) & ~tick);  // IRQ, not FIQ
  pxa::Write(pxa::kIntc + pxa::kIcmr, pxa::Read(pxa::kIntc + pxa::kIcmr) | tick);
  LayerAccessEnd();
}

uint32_t TickCount() { return g_milliseconds; }

extern "C" void ServiceInterrupt() {
  LayerAccessBegin();
  const uint32_t pending = pxa::Read(pxa::kIntc + pxa::kIcip);
  if (pending & (1u << pxa::kSourceOstMatch3)) {
    pxa::Write(pxa::kOst + pxa::kOssr, pxa::kOstMatch3Bit);
    g_nextMatch += NextPeriod();
    pxa::Write(pxa::kOst + pxa::kOsmr3, g_nextMatch);
    g_milliseconds = g_milliseconds + 1;
  }
  DispatchSourceInterrupts(pending);
  LayerAccessEnd();
}

// No early return: the first tick may come at once, so a sleep of n
// milliseconds waits for n + 1 of them. Sleep(0) gives the processor to no
// one, there being no other thread.
extern "C" void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) return;
  const uint32_t masked = DisableInterrupts();
  RestoreInterrupts(masked);
  if (masked != 0) {
    Print("Sleep: with interrupts off no tick comes, and the sleep would never end\n");
    ExitRun(kExitUnsupportedService);
  }
  const uint32_t start = g_milliseconds;
  while (g_milliseconds - start <= milliseconds) IdleUntilInterrupt();
}
