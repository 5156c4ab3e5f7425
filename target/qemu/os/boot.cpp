// The layer's start: the fixed kernel map with the MMU on, the console, the
// tick, the program's constructors, interrupts on; then the program, whose
// result is the run's exit status.
#include "target/qemu/os/layer.h"


extern "C" void (*__init_array_start[])();
extern "C" void (*__init_array_end[])();

extern "C" [[noreturn]] void BootLayer() {
  EnableMmuWithKernelMap();
  ConsoleInit();
  StartSystemTick();
  for (void (**init)() = __init_array_start; init != __init_array_end; ++init) (*init)();
  EnableInterrupts();
  Printf("== %s on QEMU connex (PXA255)\n", kProgramName);
  const int status = RunProgram();
  Printf("== %s: %s (status %d)\n", kProgramName, status == 0 ? "PASS" : "FAIL", status);
  ExitRun(status);
}
