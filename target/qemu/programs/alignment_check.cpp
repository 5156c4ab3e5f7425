// Alignment faults are on, as on the handheld: an unaligned word or halfword
// access aborts with its address instead of reading rotated bytes. The
// driver's own page fields at odd offsets are byte accesses and work.
#include "driver/battery_page.h"
#include "driver/driver_state.h"
#include "driver/register_windows.h"
#include "target/qemu/programs/check.h"

const char* const kProgramName = "alignment_check";

namespace {

uint32_t g_sink;
void LoadWord(void* p) { g_sink = *(volatile uint32_t*)p; }
void StoreWord(void* p) { *(volatile uint32_t*)p = 0x12345678u; }
void LoadHalf(void* p) { g_sink = *(volatile uint16_t*)p; }

struct AccessCase {
  const char* name;
  void (*access)(void*);
  uint32_t offset;
  bool aborts;
};
const AccessCase kAccesses[] = {
    {"word load +0", LoadWord, 0, false},   {"word load +1", LoadWord, 1, true},
    {"word load +2", LoadWord, 2, true},    {"word load +3", LoadWord, 3, true},
    {"word store +0", StoreWord, 0, false}, {"word store +2", StoreWord, 2, true},
    {"halfword load +2", LoadHalf, 2, false}, {"halfword load +1", LoadHalf, 1, true},
};

}  // namespace

int RunProgram() {
  CHECK_EQ(1, MapAllWindows());
  const uint32_t field = g_Driver.Page + 0x100;
  for (const AccessCase& a : kAccesses) {
    FaultRecord fault = {0, 0, 0, 0};
    const int aborted = RunExpectingFault(a.access, reinterpret_cast<void*>(field + a.offset), &fault);
    if (aborted != (a.aborts ? 1 : 0)) {
      Printf("%s: %s\n", a.name, aborted ? "aborted" : "did not abort");
      ++g_failedChecks;
      continue;
    }
    if (aborted) {
      CHECK_EQ(field + a.offset, fault.address);
      CHECK_EQ(kFsrAlignment, fault.status & 0xDu);  // 0b00x1: alignment
    }
  }
  // A page field at an odd offset: four byte accesses, lowest first.
  PageWriteInt32(kPageRemainingCharge, 0x01020304);
  CHECK_EQ(0x01020304u, (uint32_t)PageReadInt32(kPageRemainingCharge));
  CHECK_EQ(0x04u, *(volatile uint8_t*)(g_Driver.Page + kPageRemainingCharge));
  return ProgramResult();
}
