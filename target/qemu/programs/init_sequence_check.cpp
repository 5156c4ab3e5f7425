// The compared initialisation on QEMU's PXA255; its bus trace is QEMU's own
// (run_on_connex.sh with a trace file), compared by tools/bus_trace_compare.py.
// The board starts as the virtual handheld boots: the pins as the boot loader
// leaves them (GPIO 59, which routes the option pack's supply, among them an
// output of the platform's), and the slot empty (the companion's card-detect
// input, RAM here, reads 1).
#include "target/qemu/programs/check.h"
#include "target/qemu/sequences/bus_sequence.h"

const char* const kProgramName = "init_sequence_check";

int RunProgram() {
  SetUpBootLoaderPins();
  *(volatile uint32_t*)0xA60C006Cu = 1u << 12;
  RunInitSequence();
  return ProgramResult();
}
