/* The charge cycle: keeps the charger on while a cycle runs, ends it at a
 * full charge (and has the gauge recalibrate there) or at the time limit, and
 * starts the next cycle once the charge has dropped. */
#include "charge/charge_cycle.h"

#include "charge/charge_led.h"
#include "charge/charge_lines.h"
#include "charge/charger_enable.h"
#include "driver/battery_page.h"
#include "gauge/gauge.h"

static const int32_t kGaugeCalibrate = 4;
static const uint8_t kPackTypeShowsCharging = 3;

/* Until the charger has really finished, the percentage stops short of 100. */
static const int32_t kPercentBeforeFull = 99;

static void ShowChargingByPercent(void) {
  if (g_Driver.Percent <= 50) {
    g_Driver.ChargeLedState = kChargeLedFastBlink;
  } else {
    g_Driver.ChargeLedState = kChargeLedSlowBlink;
    if (g_Driver.Percent > kPercentBeforeFull) g_Driver.Percent = kPercentBeforeFull;
  }
}

static void EndCycleAtFullCharge(void) {
  g_Driver.ChargeCycleActive = 0;
  g_Driver.ChargeLedState = kChargeLedSteady;
  (void)GaugeService(kGaugeCalibrate);
}

static int FullChargeSeen(void) { return PageReadByte(kPageFullChargeDetected) == 1; }

/* On external power. 1 when charging stopped at the time limit. */
static int StepOnExternalPower(void) {
  g_Driver.ChargeEnable = 1;
  g_Driver.ChargeTimer += kChargeStepSeconds;
  if (g_Driver.ChargeTimer > kChargeTimeLimitSeconds) {
    if (g_Driver.Percent < 50) {
      g_Driver.ChargeEnable = 0;
      g_Driver.ChargeLedState = kChargeLedOff;
      DriveChargerEnable();
      g_Driver.ChargeCycleActive = 0;
      g_Driver.ChargeTimedOut = 1;
      g_Driver.ChargeStopResumes = g_Driver.SourceSeenResumes;
      return 1;
    }
    /* Past the limit the charge goes on, and a full charge that the charger
     * finishes still ends the cycle and recalibrates. */
    if (FullChargeSeen()) {
      g_Driver.ChargeTimer = 0;
      EndCycleAtFullCharge();
    }
    return 0;
  }
  if (FullChargeSeen()) {
    g_Driver.ChargeTimer = 0;
    EndCycleAtFullCharge();
  } else {
    PageWriteByte(kPageFullChargeDetected, 0);
    ShowChargingByPercent();
  }
  return 0;
}

/* From an option pack of type 2 or 3: no time limit. */
static void StepOnPack(void) {
  if (FullChargeSeen()) {
    EndCycleAtFullCharge();
  } else {
    PageWriteByte(kPageFullChargeDetected, 0);
    g_Driver.ChargeEnable = 1;
    ShowChargingByPercent();
  }
  if (PageReadByte(kPageOptionPackType) != kPackTypeShowsCharging) {
    g_Driver.ChargeLedState = kChargeLedOff;
  }
}

int ContinueCharge(void) {
  g_Driver.LearnMode = 0;
  switch (g_Driver.ChargeSource) {
    case 0:
      if (StepOnExternalPower() != 0) return 1;
      break;
    case 1:
      StepOnPack();
      break;
    default:
      return 0;
  }
  UpdateChargeLed();
  DriveChargePath();
  DriveChargerEnable();
  return 0;
}

/* A stop at the time limit holds while the same adapter stays plugged in. A
 * pass sees the adapter go only while the system is awake; across a suspend
 * since the pass that stopped it may have been pulled and plugged in again,
 * and a re-plug lifts the stop. */
static int ChargeStopHolds(void) {
  if (g_Driver.ChargeTimedOut != 0 && g_Driver.ChargeStopResumes != g_Driver.Resumes) {
    g_Driver.ChargeTimedOut = 0;
  }
  return g_Driver.ChargeTimedOut != 0;
}

int CheckRecharge(void) {
  int sourcePresent;
  g_Driver.ChargeTimer = 0;
  if (PageReadByte(kPageOverTemperature) == 1) {
    PageWriteByte(kPageFullChargeDetected, 0);
    g_Driver.ChargeLedState = kChargeLedOff;
    UpdateChargeLed();
    DriveBank2Line(kChargerEnableBit, 0);
    return 0;
  }
  sourcePresent = PageReadInt32(kPageAcOnline) != 0 || PageReadInt32(kPagePackSupplyActive) != 0;
  if (sourcePresent && g_Driver.Percent >= kPercentBeforeFull) {
    g_Driver.ChargeLedState = kChargeLedSteady;
    UpdateChargeLed();
    g_Driver.Percent = 100;
  } else if (sourcePresent && ChargeStopHolds()) {
    /* Stopped at the time limit: no new cycle on this source until it has
     * been removed and attached again. */
    g_Driver.ChargeLedState = kChargeLedOff;
    UpdateChargeLed();
  } else if (sourcePresent) {
    PageWriteByte(kPageFullChargeDetected, 0);
    g_Driver.ChargeCycleActive = 1;
    g_Driver.ChargeEnable = 1;
    PageWriteInt32(kPageChargerEnabled, 1);
  } else {
    PageWriteByte(kPageFullChargeDetected, 0);
    PageWriteInt32(kPageAcOnline, 0);
    PageWriteInt32(kPagePackSupplyActive, 0);
    g_Driver.ChargeLedState = kChargeLedOff;
    UpdateChargeLed();
  }
  g_Driver.LearnMode = 0;
  return 0;
}

int DriveChargePath(void) {
  switch (g_Driver.ChargePathSelect) {
    case 0: /* external power, a battery of up to 1600 mAh */
      DriveBank2Line(kChargePath68Bit, 0);
      DriveBank2Line(kChargePath73Bit, 1);
      break;
    case 1: /* external power, a larger battery */
      DriveBank2Line(kChargePath68Bit, 1);
      break;
    case 2: /* option pack of type 2 */
      DriveBank2Line(kChargePath68Bit, 0);
      DriveBank2Line(kChargePath73Bit, 0);
      DriveBank2Line(kChargePath77Bit, 0);
      break;
    case 3: /* option pack of type 3 */
      DriveBank2Line(kChargePath68Bit, 0);
      DriveBank2Line(kChargePath73Bit, 0);
      DriveBank2Line(kChargePath77Bit, 1);
      break;
    default:
      break;
  }
  return 0;
}
