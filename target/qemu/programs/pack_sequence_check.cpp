// The compared pack sequence on QEMU's PXA255; its bus trace is QEMU's own
// (run_on_connex.sh with a trace file), compared by tools/bus_trace_compare.py.
#include "target/qemu/programs/check.h"
#include "target/qemu/sequences/bus_sequence.h"

const char* const kProgramName = "pack_sequence_check";

int RunProgram() {
  SetUpBootLoaderPins();  // as the virtual handheld boots
  RunPackSequence();
  return ProgramResult();
}
