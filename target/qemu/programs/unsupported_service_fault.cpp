// A service the board cannot offer ends the run with its name, whatever its
// caller would have made of a failure.
#include "driver/os_services.h"
#include "target/qemu/programs/check.h"

const char* const kProgramName = "unsupported_service_fault";

int RunProgram() {
  HKEY key = 0;
  (void)RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\sdmmc", 0, KEY_ALL_ACCESS, &key);
  Print("the call came back\n");
  return 0;
}
