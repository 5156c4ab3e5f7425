// The run-to-completion layer under the driver on QEMU's connex board: what
// the programs and the layer's own files share. One processor, one thread:
// a program's main routine runs the driver's code directly; interrupts are
// the OS timer's millisecond tick and the sources that InterruptInitialize
// binds.
#pragma once

#include <stdint.h>

#include "target/qemu/os/pxa255.h"

// Console on the FFUART: text, and a small formatter (%s %c %d %u %x %08x).
void ConsoleInit();
void Print(const char* text);
// (uint32_t is `long` here; every argument is one 32-bit word.)
void Printf(const char* format, ...);

// Ends the run with `status` (0 passes) through semihosting.
[[noreturn]] void ExitRun(int status);

// The fixed kernel map (kernel_map.cpp): the physical address behind a kernel
// virtual address, or 0 for one the map does not hold.
uint32_t KernelToPhysical(uint32_t kernelVa);
void EnableMmuWithKernelMap();
// The RAM that stands in for a block with no model on this board, by its
// kernel virtual address (the companion chip and the shared page).
bool IsRamStandIn(uint32_t kernelVa);

// Virtual memory (virtual_memory.cpp): how much of the driver's space is
// reserved and bound, for tests of release.
struct VirtualMemoryCounts {
  uint32_t reservations;
  uint32_t boundPages;
};
VirtualMemoryCounts CountVirtualMemory();
// The reservation that holds `address`, with its size, or false.
bool FindReservation(uint32_t address, uint32_t* base, uint32_t* size);
// The physical page a driver-space address is bound to, or 0.
uint32_t BoundPhysical(uint32_t address);
// The driver's space, where VirtualAlloc reserves (its size is also the
// largest reservation).
static const uint32_t kDriverSpaceBase = 0x10000000u;
static const uint32_t kDriverSpaceSize = 0x00800000u;

// Time (os_timer.cpp): milliseconds since boot, from the OS timer's tick.
void StartSystemTick();
uint32_t TickCount();

// Interrupts (start.S).
extern "C" void EnableInterrupts();
extern "C" uint32_t DisableInterrupts();
extern "C" void RestoreInterrupts(uint32_t state);
extern "C" void IdleUntilInterrupt();

// The layer's own register accesses are bracketed by two stores to OS-timer
// match register 2 (whose interrupt is never enabled), so that a bus trace can
// tell them from the driver's: the driver reaches only the count register.
static const uint32_t kLayerAccessBegin = 0x4C415942u;  // "LAYB"
static const uint32_t kLayerAccessEnd = 0x4C415945u;    // "LAYE"
void LayerAccessBegin();
void LayerAccessEnd();

// The pins as a boot loader and the platform's other drivers leave them
// (boot_pins.cpp), the virtual handheld's GPIO block at boot.
void SetUpBootLoaderPins();

// Interrupt dispatch (interrupts.cpp): the bound sources among the pending
// ones, called by the interrupt handler (os_timer.cpp).
void DispatchSourceInterrupts(uint32_t pending);

// Faults (faults.cpp). A fault ends the run with its address, unless a
// program runs the code expecting one.
struct FaultRecord {
  uint32_t kind;     // 1 undefined, 2 software interrupt, 3 prefetch, 4 data abort
  uint32_t pc;
  uint32_t address;  // data abort: the fault address register
  uint32_t status;   // data abort: the fault status register (low 4 bits: the kind)
};
static const uint32_t kFaultData = 4;
static const uint32_t kFsrAlignment = 0x1u;       // 0b00x1
static const uint32_t kFsrSectionTranslation = 0x5u;
static const uint32_t kFsrPageTranslation = 0x7u;
// 1 when `body` faulted (the record in *fault), 0 when it returned.
int RunExpectingFault(void (*body)(void* arg), void* arg, FaultRecord* fault);

// Services that the board cannot offer end the run with this status.
static const int kExitUnsupportedService = 3;
static const int kExitFault = 2;

// Each program defines these: its name, and its body, whose result is the
// run's exit status.
extern const char* const kProgramName;
int RunProgram();
