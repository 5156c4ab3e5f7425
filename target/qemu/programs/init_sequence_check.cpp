// The compared initialisation on QEMU's PXA255; its bus trace is QEMU's own
// (run_on_connex.sh with a trace file), compared by tools/bus_trace_compare.py.
// The board starts as the virtual handheld boots: GPIO 59, which routes the
// option pack's supply, is already an output of the platform's, and the
// slot is empty (the companion's card-detect input, RAM here, reads 1).
#include "target/qemu/programs/check.h"
#include "target/qemu/sequences/bus_sequence.h"

const char* const kProgramName = "init_sequence_check";

int RunProgram() {
  const uint32_t gpdr1 = 0xB4E00010u, packSupplyPin = 1u << (59 - 32);
  LayerAccessBegin();  // the platform's, not the driver's
  pxa::Write(gpdr1, pxa::Read(gpdr1) | packSupplyPin);
  LayerAccessEnd();
  *(volatile uint32_t*)0xA60C006Cu = 1u << 12;
  RunInitSequence();
  return ProgramResult();
}
