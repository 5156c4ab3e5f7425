#ifndef BATTMGR_CHARGE_SUPERVISION_H
#define BATTMGR_CHARGE_SUPERVISION_H

#include <stdint.h>

/* Charge control and protection for one monitor pass; may change Percent. */
void SuperviseCharge(void);

/* Pulses "MainBatteryChargingTimeOver" (index 0) or
 * "BackupBatteryChargingTimeOver" (index 1); only the low byte counts, any
 * other index pulses neither. Returns 0. */
int SignalChargeTimeout(uint32_t index);

/* 1 when the battery may be charged at the temperature of this pass: inside
 * its charging range, and below the resume temperature after a stop for heat
 * or cold (OverTemperature, as this pass's temperature step leaves it). */
int BatteryMayCharge(void);

/* Temperatures, tenths of a degree Celsius: charging stops outside
 * [kChargeMinTemp, kChargeMaxTemp], resumes only strictly inside
 * (kChargeMinTemp, kChargeResumeBelowTemp), and the device is put to sleep
 * outside [kSuspendMinTemp, kSuspendMaxTemp]. */
static const int32_t kChargeMinTemp = 0;
static const int32_t kChargeMaxTemp = 600;
static const int32_t kChargeResumeBelowTemp = 450;
static const int32_t kSuspendMinTemp = -100;
static const int32_t kSuspendMaxTemp = 700;

#endif
