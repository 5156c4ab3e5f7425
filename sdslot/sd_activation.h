#ifndef BATTMGR_SD_ACTIVATION_H
#define BATTMGR_SD_ACTIVATION_H

#include "driver/os_services.h"

/* The monitor thread's four operations on the SD/MMC slot. ActivateSdDriver
 * and DeactivateSdDriver each hold SdSlotLock for their whole sequence, and so
 * does SetSDMMCPower while it switches the slot and unloads the driver, so
 * that a client thread never unloads, or deletes the handle of, a driver that
 * the monitor thread is loading at that moment. */

/* 1 when a card is in the slot. */
int SdCardPresent(void);
/* Loads the SD/MMC block driver; its device handle, 0 on failure. */
HANDLE ActivateSdDriver(void);
/* Unloads it and switches the slot's power off; nonzero when unloaded. */
int DeactivateSdDriver(HANDLE device);
/* Stops the companion SD controller. */
void StopSdController(void);

#endif
