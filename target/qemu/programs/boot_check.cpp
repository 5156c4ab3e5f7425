// The layer itself: the console, the tick, Sleep, a fault outside the map.
#include "target/qemu/programs/check.h"
#include "driver/os_services.h"

const char* const kProgramName = "boot_check";

int RunProgram() {
  uint32_t before = TickCount();
  Sleep(10);
  uint32_t slept = TickCount() - before;
  Printf("Sleep(10) took %u ticks\n", slept);
  CHECK(slept >= 10 && slept <= 12);
  return ProgramResult();
}
