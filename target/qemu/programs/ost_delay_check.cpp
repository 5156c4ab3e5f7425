// OstDelay on QEMU's OS timer: every delay the driver uses, from start values
// on both sides of the count register's wrap, lasts more than 4 ticks a unit
// and not much more; the first call maps the timer's window, and a call
// without a window returns at once and maps it next time.
#include "driver/driver_state.h"
#include "driver/register_windows.h"
#include "driver/registers.h"
#include "target/qemu/os/services.h"
#include "target/qemu/programs/check.h"

const char* const kProgramName = "ost_delay_check";

namespace {

const uint32_t kOscr = pxa::kOst + pxa::kOscr;

// The delays of the option-pack link: the gaps of a transaction (1, 5, 100)
// and the frame time before each load (128 + 1); 0 for the edge.
const int32_t kDelays[] = {0, 1, 5, 100, 129};
// Start values: an ordinary one, the last ones before the wrap (where the
// end wraps past zero) and the top value itself.
const uint32_t kStarts[] = {0x00001000u, 0x7FFFFFF0u, 0xFFFFFE00u, 0xFFFFFFF0u,
                            0xFFFFFFFEu, 0xFFFFFFFFu};
// One pass of the busy-wait reads the count once; the ticks past the end are
// the loop's last turn and the reads around the call.
const uint32_t kSlackTicks = 16;

uint32_t TicksOfDelay(uint32_t start, int32_t units) {
  const uint32_t state = DisableInterrupts();  // the tick's handler takes time too
  pxa::Write(kOscr, start);
  OstDelay(units);
  const uint32_t elapsed = pxa::Read(kOscr) - start;
  RestoreInterrupts(state);
  return elapsed;
}

void DelaysLastTheirTicksAcrossTheWrap() {
  uint32_t mostPast = 0, leastPast = ~0u;
  for (uint32_t start : kStarts) {
    for (int32_t units : kDelays) {
      const uint32_t ticks = TicksOfDelay(start, units);
      const uint32_t least = 4u * static_cast<uint32_t>(units) + 1u;
      if (ticks >= least) {
        mostPast = ticks - least > mostPast ? ticks - least : mostPast;
        leastPast = ticks - least < leastPast ? ticks - least : leastPast;
      }
      if (ticks < least || ticks > least + kSlackTicks) {
        Printf("OstDelay(%d) from 0x%08x: %u ticks, expected %u to %u\n", units, start, ticks, least,
               least + kSlackTicks);
        ++g_failedChecks;
      }
    }
  }
  Printf("%u delays from %u start values: %u to %u ticks past their least\n",
         static_cast<uint32_t>(sizeof kDelays / sizeof kDelays[0]),
         static_cast<uint32_t>(sizeof kStarts / sizeof kStarts[0]), leastPast, mostPast);
  StartSystemTick();  // the tick's match is relative to the count just set
}

void FirstCallMapsTheTimerWindow() {
  CHECK_EQ(1, g_Driver.OstFirstUse);
  CHECK_EQ(0, g_Driver.OstRegs);
  OstDelay(1);
  CHECK_EQ(0, g_Driver.OstFirstUse);
  uint32_t base = 0, size = 0;
  CHECK(FindReservation(g_Driver.OstRegs, &base, &size));
  CHECK_EQ(g_Driver.OstRegs, base);
  CHECK_EQ(4096, size);  // 128 bytes, page-aligned: one page
  CHECK_EQ(0x40A00010u, BoundPhysical(g_Driver.OstRegs + kOstCount));
}

void WithoutAWindowTheDelayReturnsAtOnceAndMapsNextTime() {
  UnmapAllWindows();
  CHECK_EQ(1, g_Driver.OstFirstUse);
  FailVirtualAllocCall(1);
  const uint32_t start = pxa::Read(kOscr);
  OstDelay(100);
  const uint32_t ticks = pxa::Read(kOscr) - start;
  CHECK(ticks < 100);  // far less than 400: no wait at all
  CHECK_EQ(1, g_Driver.OstFirstUse);
  CHECK_EQ(0, g_Driver.OstRegs);
  FailVirtualCopyCall(1);
  OstDelay(1);
  CHECK_EQ(1, g_Driver.OstFirstUse);
  CHECK_EQ(0, CountVirtualMemory().reservations);  // the failed binding left nothing reserved
  OstDelay(1);
  CHECK_EQ(0, g_Driver.OstFirstUse);
  CHECK(g_Driver.OstRegs != 0);
}

}  // namespace

int RunProgram() {
  FirstCallMapsTheTimerWindow();
  DelaysLastTheirTicksAcrossTheWrap();
  WithoutAWindowTheDelayReturnsAtOnceAndMapsNextTime();
  return ProgramResult();
}
