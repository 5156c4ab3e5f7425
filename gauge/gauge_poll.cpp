#include "charge/charger_enable.h"
#include "driver/battery_page.h"
#include "driver/driver_state.h"
#include "gauge/gauge.h"
#include "gauge/monitor_memory.h"
#include "gauge/one_wire.h"

/* Bytes of the ROM ID that follow Read ROM. */
static const int32_t kRomIdLength = 8;

/* Failed measurements add this much (the pass length in seconds); above the
 * limit, about 8 minutes of failure, the charger is switched off. */
static const uint32_t kGaugeFailStep = 5;
static const uint32_t kGaugeFailLimit = 480;

static void SetUpOneWireMaster(void) {
  HwWrite32(kOneWireClockDivisor, kOneWireClockDivisorValue);
  HwClearBits32(g_Driver.CpnIntRegs + kCpnIntMask, kCpnIntOneWireBit);
  g_Driver.OneWireReady = 1;
}

/* After an exchange that failed, or that a suspend cut short although its byte
 * went out, the monitor may sit in the middle of a command (a Write Data
 * waiting for its address or its bytes, which the next Read ROM would fill)
 * and the master in the middle of a byte that never ends. The recalls start
 * with a reset, which ends both, and drop whatever a cut Write Data left in
 * the shadow memory before a Copy Data could store it. Like any completed
 * command they leave the monitor ignoring the bus until the next reset, so
 * the Read ROM after them reads what it reads after a whole pass. */
static int RecoverOneWireBus(void) {
  if (GaugeRecallData(kMonitorEepromBlock0) == 0) return 0;
  if (GaugeRecallData(kMonitorEepromBlock1) == 0) return 0;
  g_Driver.OneWireRecoveryPending = 0;
  return 1;
}

/* A bus that fails by itself, and not because a suspend cut this refresh:
 * a master that does not complete, or a monitor that does not answer. */
static int BusFailedByItself(void) {
  return (PageReadByte(kPageEventFlags) & kEventSuspendedInRefresh) == 0;
}

static int CountFailedPoll(void) {
  g_Driver.GaugeFailCount += kGaugeFailStep;
  if (g_Driver.GaugeFailCount > kGaugeFailLimit) {
    g_Driver.ChargeEnable = 0;
    (void)DriveChargerEnable();
  }
  return 0;
}

/* A poll that stops before its measurement: counted unless a suspend cut it. */
static int StopPoll(void) { return BusFailedByItself() ? CountFailedPoll() : 0; }

/* Read ROM goes onto the bus as the previous pass left it, without a reset. */
static int ReadRomBytes(uint8_t* rom) {
  uint8_t ok = 1;
  int32_t i;
  (void)OneWireTouchByte(kMonitorReadRom, &ok);
  if (ok == 0) return 0;
  for (i = 0; i < kRomIdLength; ++i) {
    rom[i] = (uint8_t)OneWireTouchByte(kOneWireReadSlot, &ok);
    if (ok == 0) return 0;
  }
  return 1;
}

int GaugePoll(void) {
  uint8_t rom[kRomIdLength];

  if (g_Driver.OneWireReady == 0) SetUpOneWireMaster();

  /* A bus that stays broken counts like a failed measurement, so that the
   * charger is not left running blind. */
  if (g_Driver.OneWireRecoveryPending != 0 && RecoverOneWireBus() == 0) return StopPoll();
  if (ReadRomBytes(rom) == 0) return StopPoll();
  if (rom[0] != 0xFF) g_Driver.ChargeTimer = 0;

  /* A load that keeps failing is as blind as a failed measurement: without a
   * count the charger line that initialisation drives high would stay high
   * for as long as the monitor does not answer. */
  if (PageReadByte(kPageGaugeReloadRequest) == 1) {
    if (GaugeService(0) == 0) return StopPoll();
    PageWriteByte(kPageGaugeReloadRequest, 0);
  }

  if (GaugeService(1) != 0) {
    g_Driver.GaugeFailCount = 0;
    return 1;
  }
  return CountFailedPoll();
}
