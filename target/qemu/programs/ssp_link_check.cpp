// The option-pack link on QEMU's SSP port: the port's set-up, one load for
// every store (nothing left in the receive FIFO, no overrun), each
// transaction as long as its frames and pauses, and the status query's
// hand-off of the frame pin. QEMU's port has no device on it: every frame
// answers 0x00 at once (the frames' own timing is checked on QEMU's bus
// trace, tools/bus_trace_compare.py --pacing).
#include "driver/battery_page.h"
#include "driver/driver_state.h"
#include "driver/pin_setup.h"
#include "driver/register_windows.h"
#include "driver/registers.h"
#include "optionpack/ssp_link.h"
#include "target/qemu/os/services.h"
#include "target/qemu/programs/check.h"

const char* const kProgramName = "ssp_link_check";

namespace {

const uint32_t kSsp = 0xB5000000u;
const uint32_t kSscr0 = 0x00, kSscr1 = 0x04, kSssr = 0x08;
const uint32_t kRne = 1u << 3, kRor = 1u << 7;
const uint32_t kOscr = pxa::kOst + pxa::kOscr;
const uint32_t kFrameTicks = 8 * 64;   // 8 bits at 3.6864 MHz / 64
const uint32_t kTicksPerMs = 3686;

void CheckFifoDrained(const char* after) {
  const uint32_t status = pxa::Read(kSsp + kSssr);
  if (status & (kRne | kRor)) {
    Printf("after %s: SSSR 0x%x (a frame left unloaded, or an overrun)\n", after, status);
    ++g_failedChecks;
  }
}

struct Transaction {
  const char* name;
  void (*run)();
  uint32_t frames;
  uint32_t leastTicks;  // frames, busy-waits and sleeps
};

uint8_t g_writeValue = 0x5A;
void ReadOne() { (void)PackReadByte(0x105); }
void WriteOne() { PackWriteByte(&g_writeValue); }
void QueryStatus() { (void)PackQueryStatus(); }

const Transaction kTransactions[] = {
    {"PackReadByte", ReadOne, 3, 3 * kFrameTicks + 2 * 4 + 1 * kTicksPerMs},
    {"PackWriteByte", WriteOne, 6, 6 * kFrameTicks + 4 * 4 + 400 + 11 * kTicksPerMs},
    {"PackCommand10Rewind", PackCommand10Rewind, 9, 9 * kFrameTicks + 7 * 4 + 20 * kTicksPerMs},
    {"PackCommand10Skip", PackCommand10Skip, 18, 18 * kFrameTicks + 13 * 4 + 5 * kTicksPerMs},
    {"PackQueryStatus", QueryStatus, 10, 10 * kFrameTicks + 155 * kTicksPerMs},
};

void PortIsSetUpForEightBitFrames() {
  SetupSspPort();
  CHECK_EQ(0x1F87u, pxa::Read(kSsp + kSscr0));
  CHECK_EQ(0x10u, pxa::Read(kSsp + kSscr1));
}

void EachTransactionTakesItsFramesAndPauses() {
  for (const Transaction& t : kTransactions) {
    const uint32_t start = pxa::Read(kOscr);
    t.run();
    const uint32_t ticks = pxa::Read(kOscr) - start;
    Printf("%s: %u ticks (at least %u)\n", t.name, ticks, t.leastTicks);
    CHECK(ticks >= t.leastTicks);
    CheckFifoDrained(t.name);
  }
  CHECK_EQ(0u, g_Driver.PackStatusCode);  // nothing on QEMU's port answers
}

void StatusQueryGivesTheFramePinBack() {
  PackQueryStatus();
  const uint32_t gafr0u = pxa::Read(0xB4E00000u + kGpioGafr0U);
  CHECK_EQ(0x2u << 16, gafr0u & (0x3u << 16));  // GPIO 24 on function 2 again
  CHECK_EQ(0u, pxa::Read(0xB4E00000u) & (1u << 24));  // its latch low
}

void RemovedPackIsPulsedFromTheCompanionStatus() {
  const EventCounts before = CountsOfEvent(L"ExtendedBatteryRemoved");
  *(volatile uint32_t*)(kCpnStatusKernelVa + kCpnStatusPackSignals) = kPackRemovedBit;
  PackQueryStatus();
  *(volatile uint32_t*)(kCpnStatusKernelVa + kCpnStatusPackSignals) = 0;
  // The query opens and closes its own handle: the event is gone again, so
  // the count is that of the handle the program holds open.
  CHECK_EQ(before.pulses + 1, CountsOfEvent(L"ExtendedBatteryRemoved").pulses);
  CHECK_EQ(0, CountsOfEvent(L"ExtendedBatteryCriticalLow").pulses);
}

}  // namespace

int RunProgram() {
  CHECK_EQ(1, MapAllWindows());
  ConfigureSspPins();
  // Held open, as the platform's pack driver holds it: the query's own
  // handle then names the same event.
  HANDLE removed = CreateEventW(0, FALSE, FALSE, L"ExtendedBatteryRemoved");
  HANDLE criticalLow = CreateEventW(0, FALSE, FALSE, L"ExtendedBatteryCriticalLow");
  PortIsSetUpForEightBitFrames();
  EachTransactionTakesItsFramesAndPauses();
  StatusQueryGivesTheFramePinBack();
  RemovedPackIsPulsedFromTheCompanionStatus();
  CloseHandle(removed);
  CloseHandle(criticalLow);
  return ProgramResult();
}
