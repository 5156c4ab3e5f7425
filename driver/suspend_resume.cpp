#include "driver/suspend_resume.h"

#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "driver/event_flags.h"
#include "driver/pin_setup.h"
#include "driver/registers.h"

/* Companion interrupt sources that are masked across a suspend. */
static const uint32_t kCpnIntSource5Bit = 0x20u;
static const uint32_t kCpnIntSource13Bit = 0x2000u;

/* Processor GPIO 42 (bank 1, bit 10), the function field of GPIO 74 in
 * alternate-function register 2 lower (bits 20-21), GPIO 60 (bank 1, bit 28)
 * with its function field (alternate-function register 1 upper, bits 24-25),
 * and GPIO 23-26 with their function fields (register 0 upper, bits 14-21). */
static const uint32_t kGpio42Bit = 0x400u;
static const uint32_t kGpio74FunctionField = 0x00300000u;
static const uint32_t kGpio60Bit = 0x10000000u;
static const uint32_t kGpio60FunctionField = 0x03000000u;
static const uint32_t kGpio23To26Bits = 0x07800000u;
static const uint32_t kGpio23To26FunctionFields = 0x003FC000u;

/* Companion GPIO block: +0x04 parking value, lines 17 and 18 of +0x08. */
static const uint32_t kCpnGpio04ParkValue = 0x5Au;
static const uint32_t kCpnLine17Bit = 0x00020000u;
static const uint32_t kCpnLine18Bit = 0x00040000u;

/* System interrupt whose event another driver waits on for the wake signal. */
static const DWORD kSysIntrWakeSignal = 28;

void SuspendPackPort(void) {
  HwAddr gpio = g_Driver.GpioRegs;
  HwSetBits32(kCpnIntKernelVa + kCpnIntMask, kCpnIntSource5Bit);
  /* No clear is requested for the four pins: they are about to be driven
   * high. A store of no bits to the clear register changes no pin. */
  HwWritePinBits32(gpio + kGpioGpcr0, 0);
  HwWritePinBits32(gpio + kGpioGpsr0, kGpio23To26Bits);
  HwSetBits32(gpio + kGpioGpdr0, kGpio23To26Bits);
  HwClearBits32(gpio + kGpioGafr0U, kGpio23To26FunctionFields); /* GPIO 27 keeps its function */
  HwWrite32(kCpnGpioKernelVa + kCpnGpio04, kCpnGpio04ParkValue);
  HwSetBits32(kCpnGpioKernelVa + kCpnGpioData, kCpnLine17Bit);
  HwClearBits32(kCpnGpioKernelVa + kCpnGpioData, kCpnLine18Bit);
  HwWrite8(KernelPageAddress(kPagePackControlFlag), 0);
  /* A transaction a client had under way is cut here: it learns so by this.
   * The sleep also resets the SSP port, which only a set-up enables again. */
  ++g_Driver.PackPortSuspends;
  g_Driver.PackPortReady = 0;
}

BOOL SPI_PowerDown(DWORD deviceContext) {
  (void)deviceContext;
  HwAddr gpio = g_Driver.GpioRegs;
  if (PageReadInt32(kPageWirelessPowerEnable) != 0 || g_Driver.WirelessDecisionPending != 0) {
    HwClearBits32(g_Driver.CpnGpioRegs + kCpnGpioWireless, kWirelessPowerBit);
  }
  HwSetBits32(g_Driver.CpnIntRegs + kCpnIntMask, kCpnIntSource13Bit);
  HwWritePinBits32(gpio + kGpioGpsr1, kGpio42Bit);
  HwSetBits32(gpio + kGpioGpdr1, kGpio42Bit);
  HwClearBits32(gpio + kGpioGafr2L, kGpio74FunctionField);
  SuspendPackPort();
  /* A refresh stopped here must not publish what it read across the suspend:
   * the 1-Wire exchanges fail while bit 5 is set, until the next refresh. */
  if ((ReadEventFlags() & kEventRefreshRunning) != 0) {
    PowerHandlerSetEventFlagBits(kEventSuspendedInRefresh);
  }
  return 1;
}

void ResumePackPort(void) {
  HwAddr wakeSignal = KernelPageAddress(kPageWakeSignalRequest);
  if (HwRead8(wakeSignal) != 0) {
    SetInterruptEvent(kSysIntrWakeSignal);
    HwWrite8(wakeSignal, 0);
  }
  HwWrite32(kCpnIntKernelVa + kCpnIntAck, kCpnIntSource5Bit);
  HwWrite32(kCpnIntKernelVa + kCpnIntAck2, kCpnIntSource5Bit);
  HwClearBits32(kCpnIntKernelVa + kCpnIntMask, kCpnIntSource5Bit);
  ConfigureSspPins();
  HwWrite8(KernelPageAddress(kPagePackEventCode), 0);
  PulseEvent(g_Driver.PackEvents[3]); /* "EventPowerOn" */
}

/* GPIO 60 switches the slot's power: on with a card in the slot, else off. */
static void RestoreSdSlotPower(void) {
  HwAddr gpio = g_Driver.GpioRegs;
  int cardPresent =
      (HwRead32(g_Driver.CpnGpioRegs2 + kCpnGpioCardDetect) & kCardDetectBit) == 0;
  HwWritePinBits32(gpio + (cardPresent ? kGpioGpsr1 : kGpioGpcr1), kGpio60Bit);
  HwSetBits32(gpio + kGpioGpdr1, kGpio60Bit);
  HwClearBits32(gpio + kGpioGafr1U, kGpio60FunctionField);
  /* The card now in the slot may differ from the one whose driver is loaded. */
  if (cardPresent && PageReadInt32(kPageSdDeviceActive) == 1) {
    g_Driver.SdReloadPending = 1;
  }
}

void SPI_PowerUp(DWORD deviceContext) {
  (void)deviceContext;
  /* The monitor thread, stopped in the middle of its start-up decision on
   * the module's power, sets the line itself when it goes on. */
  if (PageReadInt32(kPageWirelessPowerEnable) != 0 && PageReadByte(kPageWirelessBatteryOk) != 0 &&
      g_Driver.WirelessDecisionPending == 0) {
    HwSetBits32(g_Driver.CpnGpioRegs + kCpnGpioWireless, kWirelessPowerBit);
  }
  g_Driver.ResyncFilters = 1;
  /* What changed while the system slept no pass saw: the adapter may have
   * been pulled and plugged in again. */
  g_Driver.Resumes += 1;
  ConfigureCompanionGpio();
  HwWrite32(g_Driver.CpnIntRegs + kCpnIntAck, kCpnIntSource13Bit);
  HwWrite32(g_Driver.CpnIntRegs + kCpnIntAck2, kCpnIntSource13Bit);
  HwClearBits32(g_Driver.CpnIntRegs + kCpnIntMask, kCpnIntSource13Bit);
  g_Driver.SdReloadPending = 0;
  RestoreSdSlotPower();
  ResumePackPort();
  /* Everything else is the monitor thread's: check the slot, refresh and
   * announce the pack, on the event pass that the signal below starts. */
  PowerHandlerSetEventFlagBits((uint8_t)(kEventCheckCard | kEventRefresh | kEventPackDispatch));
  SetInterruptEvent(kSysIntrBattery);
}
