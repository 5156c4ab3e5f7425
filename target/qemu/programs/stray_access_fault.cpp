// An access the driver's space does not map ends the run as a failure with
// its address: here a read past the SSP window's one bound page, inside its
// reservation.
#include "driver/driver_state.h"
#include "driver/register_windows.h"
#include "target/qemu/programs/check.h"

const char* const kProgramName = "stray_access_fault";

int RunProgram() {
  CHECK_EQ(1, MapAllWindows());
  Printf("reading 0x%08x\n", g_Driver.SspRegs + 0x1000);
  (void)*(volatile uint32_t*)(g_Driver.SspRegs + 0x1000);
  Print("the read came back\n");
  return 0;
}
