// The interrupt controller's read-modify-write on QEMU's controller: the
// critical-charge suspend masks GPIO 0's edge (ICMR bit 8) and nothing else
// before it asks for the suspend, and InterruptDone(18) unmasks it after.
// The page starts as the battery at its empty point on battery alone.
#include "charge/charge_supervision.h"
#include "driver/battery_page.h"
#include "driver/driver_state.h"
#include "driver/register_windows.h"
#include "driver/registers.h"
#include "target/qemu/os/services.h"
#include "target/qemu/programs/check.h"

const char* const kProgramName = "intc_check";

namespace {
const uint32_t kIcmr = pxa::kIntc + pxa::kIcmr;
const uint32_t kGpio0Source = 1u << pxa::kSourceGpio0;
// Sources other drivers have unmasked (none of them interrupts on this
// board): the RTC alarm, the MMC controller and I2S.
const uint32_t kOthersUnmasked = (1u << 31) | (1u << 23) | (1u << 13);
}  // namespace

int RunProgram() {
  CHECK_EQ(1, MapAllWindows());
  // The power button's driver binds system interrupt 18 (GPIO 0's edge).
  HANDLE button = CreateEventW(0, FALSE, FALSE, L"PowerButton");
  CHECK_EQ(TRUE, InterruptInitialize(18, button, 0, 0));
  pxa::Write(kIcmr, pxa::Read(kIcmr) | kOthersUnmasked);
  const uint32_t before = pxa::Read(kIcmr);
  CHECK_EQ(kGpio0Source, before & kGpio0Source);

  PageWriteInt32(kPageBatteryTemperature, 250);  // 25.0 degrees: no heat or cold
  PageWriteInt32(kPageRemainingCharge, 0);
  SuperviseCharge();

  CHECK_EQ(1, SuspendRequests());
  CHECK_EQ(before & ~kGpio0Source, InterruptMaskAtLastSuspend());
  CHECK_EQ(before, pxa::Read(kIcmr));  // InterruptDone(18) unmasked it again
  CHECK_EQ(1, PageReadInt32(kPageCriticalShutdown));
  return ProgramResult();
}
