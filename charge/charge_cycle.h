#ifndef BATTMGR_CHARGE_CYCLE_H
#define BATTMGR_CHARGE_CYCLE_H

#include <stdint.h>

/* One step of a running charge cycle; 1 when it has just stopped charging at
 * the time limit, 0 otherwise. */
int ContinueCharge(void);

/* No cycle running: shows a full battery on a source, starts a new cycle once
 * the charge has dropped, or puts the indication out without a source.
 * Returns 0. */
int CheckRecharge(void);

/* Puts ChargePathSelect on the charge-path lines GPIO 68, 73 and 77.
 * Returns 0. */
int DriveChargePath(void);

/* Added to ChargeTimer at every step on external power: the monitor thread's
 * regular wait, in seconds. */
static const uint32_t kChargeStepSeconds = 5;
/* Eight hours on external power without a full charge. */
static const uint32_t kChargeTimeLimitSeconds = 28800;

#endif
