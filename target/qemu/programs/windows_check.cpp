// The register windows on QEMU's MMU: every window of initialisation is a
// reservation of its size in whole pages, bound uncached to the physical
// block behind its kernel address; an access just past a window aborts with
// its address; a failed step releases everything; a release unbinds.
#include "driver/driver_state.h"
#include "driver/register_windows.h"
#include "driver/registers.h"
#include "target/qemu/os/services.h"
#include "target/qemu/programs/check.h"

const char* const kProgramName = "windows_check";

namespace {

struct WindowCase {
  const char* name;
  HwAddr* pointer;
  uint32_t kernelVa;
  uint32_t size;  // the driver's size; the reservation is whole pages of it
};

const WindowCase kWindows[] = {
    {"SspRegs", &g_Driver.SspRegs, 0xB5000000u, 128},
    {"CpnStatusRegs", &g_Driver.CpnStatusRegs, 0xA60D0000u, 128},
    {"Page", &g_Driver.Page, 0xAFFFE000u, 4096},
    {"GpioRegs", &g_Driver.GpioRegs, 0xB4E00000u, 108},
    {"CpnIntRegs", &g_Driver.CpnIntRegs, 0xA6030000u, 20},
    {"CpnPllRegs", &g_Driver.CpnPllRegs, 0xA6050000u, 16},
    {"CpnGpioRegs", &g_Driver.CpnGpioRegs, 0xA60C0000u, 124},
    {"CpnGpioRegs2", &g_Driver.CpnGpioRegs2, 0xA60C0000u, 124},
};

void ReadWord(void* address) { (void)*(volatile uint32_t*)address; }

// The access aborts, as a data abort at that address: on a page of the
// driver's space that is not bound, or in a section nothing maps.
void CheckAborts(uint32_t address, const char* what, uint32_t kind = kFsrPageTranslation) {
  FaultRecord fault;
  if (!RunExpectingFault(ReadWord, reinterpret_cast<void*>(address), &fault)) {
    Printf("%s: a read at 0x%08x did not abort\n", what, address);
    ++g_failedChecks;
    return;
  }
  CHECK_EQ(kFaultData, fault.kind);
  CHECK_EQ(address, fault.address);
  CHECK_EQ(kind, fault.status & 0xFu);
}

void AddressesOutsideEveryMapAbort() {
  const uint32_t outside[] = {0x20000000u, 0xA5000000u, 0xB6000000u, 0xAFE00000u};
  for (uint32_t address : outside) CheckAborts(address, "outside the maps", kFsrSectionTranslation);
}

void EveryWindowIsItsSizeBoundToItsBlock() {
  CHECK_EQ(1, MapAllWindows());
  for (const WindowCase& w : kWindows) {
    const uint32_t p = *w.pointer;
    uint32_t base = 0, size = 0;
    if (!FindReservation(p, &base, &size)) {
      Printf("%s: 0x%08x is not in a reservation\n", w.name, p);
      ++g_failedChecks;
      continue;
    }
    Printf("%s at 0x%08x: %u bytes -> physical 0x%08x%s\n", w.name, p, size, BoundPhysical(p),
           IsRamStandIn(w.kernelVa) ? " (RAM: no model of the block on this board)" : "");
    CHECK_EQ(base, p);  // every block starts on a page
    CHECK_EQ((w.size + 4095u) & ~4095u, size);
    CHECK_EQ(KernelToPhysical(w.kernelVa), BoundPhysical(p));
    CHECK_EQ(KernelToPhysical(w.kernelVa + w.size - 4), BoundPhysical(p + w.size - 4));
    CheckAborts(base + size, w.name);
  }
  CHECK_EQ(0xA60B0030u, g_Driver.SdcStartReg);
  CHECK_EQ(8, CountVirtualMemory().reservations);
  CHECK_EQ(8, CountVirtualMemory().boundPages);
  // The GPIO window reaches QEMU's GPIO block: a direction set through it
  // reads back at the block's kernel address.
  *(volatile uint32_t*)(g_Driver.GpioRegs + kGpioGpdr2) = 0x2217u;
  CHECK_EQ(0x2217u, pxa::Read(0xB4E00000u + kGpioGpdr2));
}

void AReleaseUnbindsEveryWindow() {
  const uint32_t gpio = g_Driver.GpioRegs;
  UnmapAllWindows();
  for (const WindowCase& w : kWindows) CHECK_EQ(0, *w.pointer);
  CHECK_EQ(0, g_Driver.SdcStartReg);
  CHECK_EQ(0, CountVirtualMemory().reservations);
  CheckAborts(gpio + kGpioGpdr2, "released GPIO window");
}

void AnUnalignedKernelAddressGetsAPageMore() {
  const HwAddr sdc = MapRegisterWindow(64, "SDC", 0xA60B0030u);
  uint32_t base = 0, size = 0;
  CHECK(FindReservation(sdc, &base, &size));
  CHECK_EQ(base + 0x30u, sdc);
  CHECK_EQ(8192, size);  // 4096 + 64 bytes
  CHECK_EQ(KernelToPhysical(0xA60B0030u), BoundPhysical(sdc));
  CHECK_EQ(KernelToPhysical(0xA60B1000u), BoundPhysical(base + 4096));
  CHECK_EQ(TRUE, VirtualFree(reinterpret_cast<LPVOID>(base), 0, MEM_RELEASE));
}

// The binding of the n-th window fails (or its reservation): nothing stays.
struct FailureCase {
  const char* what;
  bool reservation;
  int nth;
};
const FailureCase kFailures[] = {
    {"reserving the SSP window", true, 1},
    {"binding the SSP window", false, 1},
    {"binding the companion interrupt window", false, 5},
    {"reserving the second companion GPIO window", true, 8},
    {"binding the second companion GPIO window", false, 8},
};

void AFailedStepLeavesNothingMapped() {
  for (const FailureCase& f : kFailures) {
    if (f.reservation) {
      FailVirtualAllocCall(f.nth);
    } else {
      FailVirtualCopyCall(f.nth);
    }
    const int mapped = MapAllWindows();
    FailVirtualAllocCall(0);
    FailVirtualCopyCall(0);
    if (mapped != 0 || CountVirtualMemory().reservations != 0) {
      Printf("%s: MapAllWindows %d, %u reservations left\n", f.what, mapped,
             CountVirtualMemory().reservations);
      ++g_failedChecks;
    }
    for (const WindowCase& w : kWindows) CHECK_EQ(0, *w.pointer);
    CHECK_EQ(0, g_Driver.SdcStartReg);
  }
}

}  // namespace

int RunProgram() {
  AddressesOutsideEveryMapAbort();
  EveryWindowIsItsSizeBoundToItsBlock();
  AReleaseUnbindsEveryWindow();
  AnUnalignedKernelAddressGetsAPageMore();
  AFailedStepLeavesNothingMapped();
  return ProgramResult();
}
