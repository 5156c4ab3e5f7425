#include "optionpack/ssp_link.h"

#include "driver/driver_state.h"
#include "driver/pin_setup.h"
#include "driver/register_windows.h"
#include "driver/registers.h"

/* SSP port registers (SspRegs). */
static const uint32_t kSspControl0 = 0x00;
static const uint32_t kSspControl1 = 0x04;
static const uint32_t kSspData = 0x10;
/* 8-bit frames, Motorola SPI, on-chip clock, enabled, SCR 31: 57.6 kbit/s. */
static const uint32_t kSspControl0Spi8Bit = 0x1F87u;
/* Clock phase 1, clock idle low; no interrupts, no loop-back. */
static const uint32_t kSspControl1Phase = 0x10u;

/* GPIO 24 is the port's frame line; the status query holds it high itself. */
static const uint32_t kGpio24Bit = 0x01000000u;
static const uint32_t kGafrSspWithoutFrame = 0x00588000u; /* pins 23, 25, 26, 27 */
static const uint32_t kGafrPin24Field = 0x00030000u;
static const uint32_t kGafrSspAll = 0x005A8000u;          /* pins 23-27 */

/* The pack's command bytes. */
static const uint8_t kPackReadCommand = 0x03;
static const uint8_t kPackWriteCommand = 0x02;
static const uint8_t kPackWriteEnableCommand = 0x06;
static const uint8_t kPackFrameStart = 0xA1;
static const uint8_t kPackCommand10 = 0x10;
static const uint8_t kPackStatusCommand = 0x20;
static const int32_t kCommandFrameZeros = 6;
static const int32_t kStatusFrameZeros = 3;

/* Status codes that the pack reports. */
static const uint32_t kStatusExtendCritical = 2;
static const uint32_t kStatusExtendCriticalAlt = 0x12;
static const uint32_t kStatusCriticalLow = 4;
static const uint32_t kStatusCriticalLowAlt = 0x14;

static const int32_t kExtendCriticalSlot = 2; /* in PackEvents */

void AcquirePackPort(void) { AcquireFairDriverLock(&g_Driver.PackLock); }

void ReleasePackPort(void) { ReleaseFairDriverLock(&g_Driver.PackLock); }

/* A frame is 8 bits of 64 periods of the port's 3.6864 MHz clock: 512 ticks of
 * the OS timer, which runs from the same clock, or 128 units of OstDelay. The
 * answer reaches the receive FIFO only with the frame's last bit. */
static const int32_t kSspFrameDelayUnits = 128 + 1;

/* One store and one load of the data register: the byte goes out as the
 * pack's answer comes in, and is loaded once its frame has shifted in. */
static uint32_t ExchangeByte(uint8_t value) {
  HwWrite32(g_Driver.SspRegs + kSspData, value);
  OstDelay(kSspFrameDelayUnits);
  return HwRead32(g_Driver.SspRegs + kSspData);
}

void SetupSspPort(void) {
  /* Marked before the stores: a sleep that lands among them clears the mark
   * again, and the port is then taken as reset. */
  g_Driver.PackPortReady = 1;
  HwWrite32(g_Driver.SspRegs + kSspControl0, 0);
  HwWrite32(g_Driver.SspRegs + kSspControl1, 0);
  HwWrite32(g_Driver.SspRegs + kSspControl0, kSspControl0Spi8Bit);
  HwWrite32(g_Driver.SspRegs + kSspControl1, kSspControl1Phase);
}

uint32_t PackReadByte(uint32_t address) {
  Sleep(0);
  ExchangeByte(kPackReadCommand);
  OstDelay(1);
  ExchangeByte((uint8_t)(address & 0xFFu));
  OstDelay(1);
  uint32_t value = ExchangeByte(0x00);
  Sleep(1);
  return value;
}

void PackWriteByte(const uint8_t* value) {
  Sleep(0);
  ExchangeByte(kPackWriteEnableCommand);
  OstDelay(1);
  ExchangeByte(0x00);
  OstDelay(1);
  ExchangeByte(0x00);
  OstDelay(100);
  Sleep(1);
  Sleep(0);
  ExchangeByte(kPackWriteCommand);
  OstDelay(1);
  ExchangeByte((uint8_t)(g_Driver.PackCursor & 0xFFu));
  OstDelay(1);
  ExchangeByte(*value);
  Sleep(10);
  Sleep(0);
}

/* 0xA1, command 0x10 twice, six zero bytes back to back. */
static void SendCommand10Frame(void) {
  ExchangeByte(kPackFrameStart);
  OstDelay(1);
  ExchangeByte(kPackCommand10);
  OstDelay(1);
  ExchangeByte(kPackCommand10);
  OstDelay(5);
  for (int32_t i = 0; i < kCommandFrameZeros; ++i) {
    ExchangeByte(0x00);
  }
}

void PackCommand10Skip(void) {
  ConfigureSspPins();
  SetupSspPort();
  SendCommand10Frame();
  Sleep(2);
  g_Driver.PackCursor = 0;
  PackReadByte(0);
  g_Driver.PackCursor = 1;
  PackReadByte(1);
  g_Driver.PackCursor = 2;
  PackReadByte(2);
  g_Driver.PackCursor = 3;
}

void PackCommand10Rewind(void) {
  SetupSspPort();
  SendCommand10Frame();
  Sleep(20);
  g_Driver.PackCursor = 0;
}

int PackTransactionCut(uint32_t suspendsBefore) {
  if (g_Driver.PackPortSuspends == suspendsBefore) return 0;
  g_Driver.PackLinkInStep = 0;
  return 1;
}

/* The frame line is held high by the GPIO block for the whole status
 * exchange instead of being pulsed by the port around each byte. */
static void HoldFramePinHigh(void) {
  HwAddr gpio = g_Driver.GpioRegs;
  HwSetBits32(gpio + kGpioGafr0U, kGafrSspWithoutFrame);
  HwClearBits32(gpio + kGpioGafr0U, kGafrPin24Field);
  HwWritePinBits32(gpio + kGpioGpsr0, kGpio24Bit);
}

static void GiveFramePinBack(void) {
  HwAddr gpio = g_Driver.GpioRegs;
  HwSetBits32(gpio + kGpioGafr0U, kGafrSspAll);
  HwWritePinBits32(gpio + kGpioGpcr0, kGpio24Bit);
}

static void SendStatusCommand(void) {
  ExchangeByte(kPackFrameStart);
  Sleep(1);
  ExchangeByte(kPackStatusCommand);
  Sleep(1);
  ExchangeByte(kPackStatusCommand);
  Sleep(35);
  Sleep(0);
  for (int32_t i = 0; i < kStatusFrameZeros; ++i) {
    ExchangeByte(0x00);
    Sleep(3);
  }
  Sleep(0);
}

static void ReadStatusBytes(uint32_t* status) {
  status[0] = ExchangeByte(0x00);
  Sleep(3);
  status[1] = ExchangeByte(0x00);
  Sleep(3);
  status[2] = ExchangeByte(0x00);
  Sleep(3);
  status[3] = ExchangeByte(0x00);
  Sleep(100);
}

/* The pack's controller keeps its place in a command across frames, and it
 * has its own battery: a status exchange that a suspend or a loss of the
 * handheld's power cut leaves it in the middle of its answer, and a driver
 * just loaded cannot know whether the one before it was cut. Zero frames
 * with the frame line held high take it through the rest of any answer or
 * partial command (the longest, the status answer, is seven frames) and back
 * to waiting for a frame start; between commands it ignores them. */
static const int32_t kControllerResyncFrames = 7;

static void BringControllerInStep(void) {
  for (int32_t i = 0; i < kControllerResyncFrames; ++i) {
    ExchangeByte(0x00);
  }
  Sleep(0);
}

static void PulseStatusEvents(HANDLE criticalLow, HANDLE removed) {
  uint32_t code = g_Driver.PackStatusCode;
  if (code == kStatusExtendCritical || code == kStatusExtendCriticalAlt) {
    PulseEvent(g_Driver.PackEvents[kExtendCriticalSlot]);
  }
  if (code == kStatusCriticalLow || code == kStatusCriticalLowAlt) {
    PulseEvent(criticalLow);
  }
  if (HwRead32(g_Driver.CpnStatusRegs + kCpnStatusPackSignals) & kPackRemovedBit) {
    PulseEvent(removed);
  }
}

int PackQueryStatus(void) {
  uint32_t suspends = g_Driver.PackPortSuspends;
  uint32_t status[4];
  int uncut;
  HANDLE criticalLow = CreateEventW(0, FALSE, FALSE, L"ExtendedBatteryCriticalLow");
  HANDLE removed = CreateEventW(0, FALSE, FALSE, L"ExtendedBatteryRemoved");
  HoldFramePinHigh();
  SetupSspPort();
  Sleep(0);
  if (g_Driver.PackLinkInStep == 0) BringControllerInStep();
  SendStatusCommand();
  ReadStatusBytes(status);
  /* Across a suspend the port lost its pins and its set-up: what came in
   * after it is whatever the wires carried, not the pack's status. */
  uncut = g_Driver.PackPortSuspends == suspends;
  if (uncut) {
    g_Driver.PackStatusByte0 = status[0];
    g_Driver.PackStatusByte1 = status[1];
    g_Driver.PackStatusCode = status[2];
    g_Driver.PackStatusByte3 = status[3];
    PulseStatusEvents(criticalLow, removed);
  }
  g_Driver.PackLinkInStep = uncut;
  GiveFramePinBack();
  CloseHandle(criticalLow);
  CloseHandle(removed);
  return uncut;
}
