#include "driver/register_windows.h"

#include "driver/driver_state.h"
#include "driver/os_services.h"
#include "driver/registers.h"

static const uint32_t kPageMask = 0xFFFu;
static const uint32_t kPageBytes = 4096u;
static const DWORD kUncachedReadWrite = PAGE_READWRITE | PAGE_NOCACHE;

static HwAddr ToHwAddr(LPVOID p) { return (HwAddr)(uintptr_t)p; }
static LPVOID ToPointer(HwAddr a) { return (LPVOID)(uintptr_t)a; }

HwAddr MapRegisterWindow(int32_t size, const char* label, uint32_t kernelVa) {
  (void)label; /* names the window for whoever reads this code; no step needs it */
  uint32_t offset = kernelVa & kPageMask;
  DWORD length = (DWORD)size;
  if (offset != 0) {
    length += kPageBytes; /* a block that crosses into the next page stays covered */
  }
  LPVOID base = VirtualAlloc(0, length, MEM_RESERVE, PAGE_NOACCESS);
  if (base == 0) {
    return 0;
  }
  if (!VirtualCopy(base, ToPointer(kernelVa - offset), length, kUncachedReadWrite)) {
    VirtualFree(base, 0, MEM_RELEASE); /* nothing else would ever release it */
    return 0;
  }
  return ToHwAddr(base) + offset;
}

/* Reserves first and stores the base, so that a failed binding is released by
 * the unwind. */
static int ReserveAndBind(HwAddr* window, DWORD size, uint32_t kernelVa) {
  *window = ToHwAddr(VirtualAlloc(0, size, MEM_RESERVE, PAGE_NOACCESS));
  if (*window == 0) {
    return 0;
  }
  return VirtualCopy(ToPointer(*window), ToPointer(kernelVa), size, kUncachedReadWrite) ? 1 : 0;
}

static void ReleaseWindow(HwAddr* window) {
  if (*window != 0) {
    VirtualFree(ToPointer(*window & ~kPageMask), 0, MEM_RELEASE);
  }
  *window = 0;
}

static int UnwindWindows(void) {
  ReleaseWindow(&g_Driver.SspRegs);
  ReleaseWindow(&g_Driver.CpnStatusRegs);
  ReleaseWindow(&g_Driver.Page);
  ReleaseWindow(&g_Driver.GpioRegs);
  ReleaseWindow(&g_Driver.CpnIntRegs);
  ReleaseWindow(&g_Driver.CpnPllRegs);
  ReleaseWindow(&g_Driver.CpnGpioRegs);
  g_Driver.SdcStartReg = 0; /* a kernel address, not a reservation */
  ReleaseWindow(&g_Driver.CpnGpioRegs2);
  return 0;
}

static int MapIfNull(HwAddr* window, int32_t size, const char* label, uint32_t kernelVa) {
  if (*window == 0) {
    *window = MapRegisterWindow(size, label, kernelVa);
  }
  return *window != 0;
}

int MapAllWindows(void) {
  if (!ReserveAndBind(&g_Driver.SspRegs, kSspWindowSize, kSspKernelVa)) return UnwindWindows();
  if (!ReserveAndBind(&g_Driver.CpnStatusRegs, kCpnStatusWindowSize, kCpnStatusKernelVa)) {
    return UnwindWindows();
  }
  g_Driver.Page = MapRegisterWindow(kPageWindowSize, "DRV in BAT", kSharedPageKernelVa);
  if (g_Driver.Page == 0) return UnwindWindows();
  if (!MapIfNull(&g_Driver.GpioRegs, kGpioWindowSize, "BAT: GPIO", kGpioKernelVa)) {
    return UnwindWindows();
  }
  if (!MapIfNull(&g_Driver.CpnIntRegs, kCpnIntWindowSize, "BAT: CPNINT", kCpnIntKernelVa)) {
    return UnwindWindows();
  }
  if (!MapIfNull(&g_Driver.CpnPllRegs, kCpnPllWindowSize, "BAT: CPNPLL", kCpnPllKernelVa)) {
    return UnwindWindows();
  }
  if (!MapIfNull(&g_Driver.CpnGpioRegs, kCpnGpioWindowSize, 0, kCpnGpioKernelVa)) {
    return UnwindWindows();
  }
  g_Driver.SdcStartReg = kSdcStartKernelVa;
  if (!ReserveAndBind(&g_Driver.CpnGpioRegs2, kCpnGpioWindowSize, kCpnGpioKernelVa)) {
    return UnwindWindows();
  }
  return 1;
}

void UnmapAllWindows(void) {
  UnwindWindows();
  ReleaseWindow(&g_Driver.OstRegs);
  g_Driver.OstFirstUse = 1;
}

/* Maps the OS-timer window on first use. Two client threads may arrive here at
 * once; the lock makes the first one map it and the second one find it done. */
static int EnsureOstWindow(void) {
  if (!g_Driver.OstFirstUse) {
    return 1;
  }
  AcquireDriverLock(&g_Driver.OstMapLock);
  if (g_Driver.OstFirstUse) {
    g_Driver.OstRegs = MapRegisterWindow(kOstWindowSize, "Wait OST", kOstKernelVa);
    if (g_Driver.OstRegs != 0) {
      g_Driver.OstFirstUse = 0;
    }
  }
  ReleaseDriverLock(&g_Driver.OstMapLock);
  return !g_Driver.OstFirstUse;
}

void OstDelay(int32_t units) {
  if (!EnsureOstWindow()) {
    return; /* no timer: the caller goes on without its pause */
  }
  HwAddr count = g_Driver.OstRegs + kOstCount;
  uint32_t start = HwRead32(count);
  uint32_t ticks = 4u * (uint32_t)units;
  /* Ticks elapsed since the start, in wrapping arithmetic: right across the
   * counter's wrap and for every start value, where comparing against an end
   * of exactly 0xFFFFFFFF would never come true. */
  while (HwRead32(count) - start <= ticks) {
  }
}
