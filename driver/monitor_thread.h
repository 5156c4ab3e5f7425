/* The battery monitor thread: the driver's heartbeat. It waits on "BATTINT"
 * (system interrupt 36, the resume path and SetSDMMCPower signal it) with a
 * 5-second time-out; a time-out pass refreshes the battery state, an event pass
 * does what the bits of EventFlags ask and acknowledges interrupt 36. */
#ifndef BATTMGR_MONITOR_THREAD_H
#define BATTMGR_MONITOR_THREAD_H

#include <stdint.h>

#include "driver/os_services.h"

/* The thread routine that SPI_Init starts. Returns 0 when its wait reports an
 * abandoned object, or when an unload has asked it to stop (StopRequested). */
DWORD BatteryMonitorThread(LPVOID parameter);

/* Remaining charge in percent from RemainingCharge, EmptyThreshold and
 * FullCapacity (mAh), limited as the battery page shows it: below 1 gives 0,
 * above 100 gives 99 (a reading past full is not yet a full charge), exactly
 * 100 stays 100. A model that leaves no usable capacity (full at or below the
 * empty threshold) gives 0. */
int32_t ComputePercent(int32_t remaining, int32_t emptyThreshold, int32_t fullCapacity);

/* One refresh of the battery state: power-source evaluation, the percentage,
 * charge supervision and publication, marked running in EventFlags bit 4. */
void RefreshBatteryStatus(void);

#endif
