/* Charge supervision and protection, once per evaluated monitor pass:
 * cut-off thresholds and the wireless module's power, temperature
 * protection, the critical-charge suspend, and then the charge cycle. */
#include "charge/charge_supervision.h"

#include "charge/charge_cycle.h"
#include "charge/charge_led.h"
#include "charge/charge_lines.h"
#include "charge/charger_enable.h"
#include "driver/battery_page.h"

/* Cut-off thresholds: on external power the battery must hold more than
 * 100 mAh above 3.7 V; on its own, more than its empty threshold plus a small
 * margin above 3.6 V. */
static const int32_t kAcCutoffChargeMah = 100;
static const int32_t kAcCutoffMv = 3700;
static const int32_t kBatteryCutoffMarginMah = 2;
static const int32_t kBatteryCutoffMv = 3600;
/* Under load a cell this close to its end browns the system out within
 * minutes (it loses power at 3.0 V). A heavy load sags a cell with charge to
 * spare under the same figure for as long as it lasts, so the low voltage
 * must outlast such a burst: under it for most of a minute of passes is a
 * cell at its end. Closer still to 3.0 V no load can go on for long: two
 * passes in a row there tell the end from a moment's spike. */
static const int32_t kEmptyVoltageMv = 3200;
static const int32_t kEmptyVoltagePasses = 10;
static const int32_t kEmptyEdgeMv = 3100;
static const int32_t kEmptyEdgePasses = 2;

/* Below this percentage the wireless module is no longer powered. */
static const uint32_t kWirelessLowPercent = 15;

/* The system interrupt that is re-enabled after a forced suspend for
 * critical charge. */
static const DWORD kSysIntrAfterCriticalSuspend = 18;

static const uint8_t kPackTypeChargesAtEmpty = 3;

static const WCHAR kMainTimeoutEventName[] = L"MainBatteryChargingTimeOver";
static const WCHAR kBackupTimeoutEventName[] = L"BackupBatteryChargingTimeOver";

int SignalChargeTimeout(uint32_t index) {
  uint8_t which = (uint8_t)index;
  HANDLE mainEvent = CreateEventW(NULL, FALSE, FALSE, kMainTimeoutEventName);
  HANDLE backupEvent = CreateEventW(NULL, FALSE, FALSE, kBackupTimeoutEventName);
  if (which == 0) {
    PulseEvent(mainEvent);
  } else if (which == 1) {
    PulseEvent(backupEvent);
  }
  CloseHandle(mainEvent);
  CloseHandle(backupEvent);
  return 0;
}

static void ShowLowBattery(void) {
  g_Driver.ChargeLedState = kChargeLedLowBattery;
  UpdateChargeLed();
}

static void SetAboveCritical(int above) {
  PageWriteByte(kPageBatteryAboveCritical, above ? 1 : 0);
  if (!above) ShowLowBattery();
}

/* The battery is low on its own: the wireless module loses its power, and
 * its users are told once the monitor's start-up pass is behind us. */
static void SwitchOffWirelessAtLowBattery(void) {
  HwAddr wireless = g_Driver.CpnGpioRegs + kCpnGpioWireless;
  int switchOff = 0;
  if ((HwRead32(wireless) & kWirelessPowerBit) != 0) {
    HwClearBits32(wireless, kWirelessPowerBit);
    switchOff = 1;
  } else if (PageReadInt32(kPageWirelessPowerEnable) != 0) {
    switchOff = 1;
  }
  if (switchOff) {
    PageWriteInt32(kPageWirelessPowerEnable, 0);
    ShowLowBattery();
    SignalChargeTimeout(0);
  }
  if (PageReadByte(kPageWirelessBatteryOk) != 0 && g_Driver.StartupPass == 0) {
    /* The page first: a user of higher priority runs at the SetEvent and
     * reads it there. */
    PageWriteByte(kPageWirelessBatteryOk, 0);
    SetEvent(g_Driver.WlessBattOnEvent);
  }
  g_Driver.StartupPass = 0;
}

static void CheckCutoffAndWireless(void) {
  int32_t remaining = PageReadInt32(kPageRemainingCharge);
  int32_t mv = PageReadInt32(kPageBatteryVoltage);
  if (PageReadInt32(kPageAcOnline) != 0) {
    SetAboveCritical(remaining > kAcCutoffChargeMah && mv > kAcCutoffMv);
    PageWriteByte(kPageWirelessBatteryOk, 1);
    return;
  }
  SetAboveCritical(remaining > PageReadInt32(kPageBatteryEmptyThreshold) + kBatteryCutoffMarginMah &&
                   mv > kBatteryCutoffMv);
  if ((uint32_t)PageReadInt32(kPageBatteryPercent) >= kWirelessLowPercent) {
    PageWriteByte(kPageWirelessBatteryOk, 1);
    return;
  }
  SwitchOffWirelessAtLowBattery();
}

static void ForceSuspend(void) {
  keybd_event(VK_OFF, 0, KEYEVENTF_SILENT, 0);
  Sleep(0);
}

static int OutsideChargingRange(int32_t t) { return t > kChargeMaxTemp || t < kChargeMinTemp; }

int BatteryMayCharge(void) {
  int32_t t = PageReadInt32(kPageBatteryTemperature);
  if (OutsideChargingRange(t)) return 0;
  if (t > kChargeMinTemp && t < kChargeResumeBelowTemp) return 1;
  return PageReadByte(kPageOverTemperature) != 1;
}

/* 1 when the temperature is so far out of range that the device has been put
 * to sleep, and nothing more is to be done in this pass. */
static int ProtectTemperature(void) {
  int32_t t = PageReadInt32(kPageBatteryTemperature);
  if (OutsideChargingRange(t)) {
    if (PageReadInt32(kPageAcOnline) != 0 || PageReadInt32(kPagePackSupplyActive) != 0) {
      SignalChargeTimeout(1);
    }
    g_Driver.ChargeEnable = 0;
    DriveChargerEnable();
    PageWriteByte(kPageOverTemperature, 1);
    g_Driver.ChargeLedState = kChargeLedOff;
    UpdateChargeLed();
    if (t > kSuspendMaxTemp || t < kSuspendMinTemp) {
      ForceSuspend();
      return 1;
    }
    g_Driver.ChargeCycleActive = 0;
  } else if (t > kChargeMinTemp && t < kChargeResumeBelowTemp) {
    PageWriteByte(kPageOverTemperature, 0);
  }
  return 0;
}

/* The battery is at its empty point with nothing to charge it: put the
 * device to sleep before the cell is drained further. */
static void SuspendAtCriticalCharge(void) {
  PageWriteInt32(kPageCriticalShutdown, 1);
  DriveBank2Line(kChargePath68Bit, 0);
  DriveBank2Line(kChargePath73Bit, 0);
  DriveBank2Line(kChargePath77Bit, 1);
  HwClearBits32(kIntcKernelVa + kIntcMask, kIntcGpio0EdgeBit);
  /* A store of the one bit: the register clears every edge written as 1, so
   * a read-modify-write would also drop the other pins' latched edges. */
  HwWrite32(g_Driver.GpioRegs + kGpioGedr0, kGpio0EdgeBit);
  ForceSuspend();
  HwWrite32(g_Driver.GpioRegs + kGpioGedr0, kGpio0EdgeBit);
  InterruptDone(kSysIntrAfterCriticalSuspend);
}

/* At or below the empty point a source charges the battery, after a stop at
 * the time limit too: the battery must not be drained to a brown-out with
 * the adapter in. The charge starts a fresh cycle's time. A battery that may
 * not be charged (out of its charging temperature range, or not yet cooled
 * after a stop for heat) is put to sleep instead, as on battery power. */
static void ChargeAtEmptyPoint(void) {
  if (!BatteryMayCharge()) {
    SuspendAtCriticalCharge();
    return;
  }
  if (g_Driver.ChargeTimedOut != 0) {
    g_Driver.ChargeTimedOut = 0;
    g_Driver.ChargeTimer = 0;
  }
  ContinueCharge();
}

/* The empty point by the gauge's charge, or by the cell's voltage: in the cold,
 * or on a cell older than its model, the cell reaches its end while the gauge
 * still counts charge above the empty threshold. */
static int32_t CountPassesUnder(int32_t passes, int32_t mv, int32_t limitMv, int32_t enough) {
  if (mv <= 0 || mv >= limitMv) return 0;
  return passes < enough ? passes + 1 : enough;
}

static int BatteryAtEmptyPoint(void) {
  int32_t mv = PageReadInt32(kPageBatteryVoltage);
  g_Driver.LowVoltagePasses =
      CountPassesUnder(g_Driver.LowVoltagePasses, mv, kEmptyVoltageMv, kEmptyVoltagePasses);
  g_Driver.EdgeVoltagePasses =
      CountPassesUnder(g_Driver.EdgeVoltagePasses, mv, kEmptyEdgeMv, kEmptyEdgePasses);
  return PageReadInt32(kPageRemainingCharge) <= g_Driver.EmptyThreshold ||
         g_Driver.LowVoltagePasses >= kEmptyVoltagePasses ||
         g_Driver.EdgeVoltagePasses >= kEmptyEdgePasses;
}

static void CheckCriticalChargeAndCycle(void) {
  if (!BatteryAtEmptyPoint()) {
    PageWriteInt32(kPageCriticalShutdown, 0);
    /* A cycle left running by a suspend for heat waits until the battery
     * may be charged again; the recharge check keeps the charger off. */
    if (g_Driver.ChargeCycleActive == 1 && BatteryMayCharge()) {
      ContinueCharge();
    } else {
      CheckRecharge();
    }
    return;
  }
  if ((HwRead32(g_Driver.CpnGpioRegs + kCpnGpioData) & kAcPresentBit) != 0) {
    ChargeAtEmptyPoint();
    return;
  }
  if (PageReadInt32(kPagePackSupplyActive) != 0 &&
      PageReadByte(kPageOptionPackType) == kPackTypeChargesAtEmpty) {
    ChargeAtEmptyPoint();
    return;
  }
  SuspendAtCriticalCharge();
}

void SuperviseCharge(void) {
  CheckCutoffAndWireless();
  if (ProtectTemperature() != 0) return;
  CheckCriticalChargeAndCycle();
}
