// Faults: an undefined instruction, a stray software interrupt, a prefetch or
// data abort. Each is reported with its address and ends the run, unless the
// program ran the code expecting one: then the run goes on where it said.
#include <setjmp.h>

#include "target/qemu/os/layer.h"

namespace {
jmp_buf g_resume;
bool g_expecting = false;
FaultRecord g_last;

const char* FaultName(uint32_t kind) {
  switch (kind) {
    case 1: return "undefined instruction";
    case 2: return "software interrupt";
    case 3: return "prefetch abort";
    default: return "data abort";
  }
}

uint32_t ReadFaultAddress() {
  uint32_t far;
  asm volatile("mrc p15, 0, %0, c6, c0, 0" : "=r"(far));
  return far;
}
uint32_t ReadFaultStatus() {
  uint32_t fsr;
  asm volatile("mrc p15, 0, %0, c5, c0, 0" : "=r"(fsr));
  return fsr;
}
}  // namespace

// In start.S's assembly below: back to supervisor mode, interrupts on, and
// into longjmp with the program's own stack.
extern "C" [[noreturn]] void ResumeInSupervisorMode(jmp_buf resume);
asm(R"(
        .text
        .arm
        .global ResumeInSupervisorMode
ResumeInSupervisorMode:
        msr     cpsr_c, #0x53
        mov     r1, #1
        b       longjmp
)");

extern "C" void ReportFault(uint32_t pc, uint32_t kind) {
  g_last = FaultRecord{kind, pc, 0, 0};
  if (kind == kFaultData) {
    g_last.address = ReadFaultAddress();
    g_last.status = ReadFaultStatus();
  }
  if (g_expecting) {
    g_expecting = false;
    ResumeInSupervisorMode(g_resume);
  }
  Printf("FAULT: %s at pc 0x%08x", FaultName(kind), pc);
  if (kind == kFaultData) Printf(", address 0x%08x, status 0x%x", g_last.address, g_last.status);
  Print("\n");
  ExitRun(kExitFault);
}

int RunExpectingFault(void (*body)(void* arg), void* arg, FaultRecord* fault) {
  if (setjmp(g_resume) != 0) {
    *fault = g_last;
    return 1;
  }
  g_expecting = true;
  body(arg);
  g_expecting = false;
  return 0;
}
