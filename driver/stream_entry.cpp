/* Library entry point, initialisation and the stream entry points that do no
 * work of their own. */
#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "driver/monitor_thread.h"
#include "driver/pin_setup.h"
#include "driver/register_windows.h"
#include "driver/registers.h"

static const DWORD kDeviceContext = 1;
static const DWORD kOpenContext = 4;
static const uint8_t kMaxReserveLevel = 5;

BOOL WINAPI SPI_DllEntry(HANDLE module, DWORD reason, LPVOID reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return 1;
}

/* GPIO 60 switches the SD/MMC slot's power (high = on); it starts off. */
static void SwitchSdSlotPowerOff(void) {
  HwAddr gpio = g_Driver.GpioRegs;
  HwWritePinBits32(gpio + kGpioGpcr1, 0x10000000u);
  HwSetBits32(gpio + kGpioGpdr1, 0x10000000u);
  HwClearBits32(gpio + kGpioGafr1U, 0x03000000u);
}

static void ConfigureCompanionLines(void) {
  HwSetBits32(kCpnGpioKernelVa + kCpnGpio0C, 0x00008000u);
  HwSetBits32(kCpnGpioKernelVa + kCpnGpio00, 0x80000000u);
  HwClearBits32(kCpnGpioKernelVa + kCpnGpio00, 0x4C000000u);
}

/* GPIO 64, 65, 66, 68, 73 and 77 become plain GPIO outputs: the charger
 * enable (65), the charge-path lines (68, 73, 77) and two lines of the board. */
static void ConfigureChargeLines(void) {
  HwAddr gpio = g_Driver.GpioRegs;
  HwSetBits32(gpio + kGpioGpdr2, 0x2217u);
  HwWrite32(gpio + kGpioGafr2L, HwRead32(gpio + kGpioGafr2L) & 0xF3F3FCC0u);
}

static void LimitReserveLevel(void) {
  if (PageReadByte(kPageReserveLevel) > kMaxReserveLevel) {
    PageWriteByte(kPageReserveLevel, kMaxReserveLevel);
  }
}

DWORD SPI_Init(DWORD context) {
  (void)context;
  SetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE, THREAD_PRIORITY_NORMAL_LEVEL);
  g_Driver.BattIntEvent = CreateEventW(0, FALSE, FALSE, L"BATTINT");
  if (!MapAllWindows()) {
    return 0;
  }
  ConfigureSspPins();
  SwitchSdSlotPowerOff();
  ConfigureCompanionGpio();
  if (!InterruptInitialize(kSysIntrBattery, g_Driver.BattIntEvent, 0, 0)) {
    return 0;
  }
  ConfigureCompanionLines();
  HwClearBits32(g_Driver.CpnIntRegs + kCpnIntMask, kCpnIntSource24Bit);
  HwSetBits32(kCpnGpioKernelVa + kCpnGpio70, 0x80u);
  HwSetBits32(kCpnGpioKernelVa + kCpnGpio48, 0x66000000u);
  ConfigureChargeLines();
  PageWriteByte(kPageGaugeReloadRequest, 1);
  HwClearBits32(g_Driver.GpioRegs + kGpioGafr0L, 0xC0u); /* GPIO 3: a plain input */
  HwClearBits32(g_Driver.GpioRegs + kGpioGpdr0, 0x8u);
  HwWritePinBits32(g_Driver.GpioRegs + kGpioGpsr2, 0x2u); /* GPIO 65 high: charger enabled */
  g_Driver.FirstPass = 1;
  LimitReserveLevel();
  g_Driver.PwrActiveEvent = CreateEventW(0, FALSE, FALSE, L"PwrActiveEvent");
  g_Driver.WlessBattOnEvent = CreateEventW(0, FALSE, FALSE, L"WlessBattOnEvent");
  g_Driver.MonitorThread = CreateThread(0, 0, BatteryMonitorThread, 0, 0, 0);
  if (g_Driver.MonitorThread == 0) {
    return 0;
  }
  return kDeviceContext;
}

BOOL SPI_Deinit(DWORD deviceContext) {
  (void)deviceContext;
  return 1; /* nothing is stopped, released or unmapped */
}

DWORD SPI_Open(DWORD deviceContext, DWORD access, DWORD shareMode) {
  (void)deviceContext;
  (void)access;
  (void)shareMode;
  return kOpenContext; /* no per-open state: every open gets the same context */
}

BOOL SPI_Close(DWORD openContext) {
  (void)openContext;
  return 1;
}

DWORD SPI_Seek(DWORD openContext, LONG distance, DWORD method) {
  (void)openContext;
  (void)distance;
  (void)method;
  return 0xFFFFFFFFu; /* seeking is not supported; the pack cursor stays */
}
