#ifndef BATTMGR_SD_ACTIVATION_H
#define BATTMGR_SD_ACTIVATION_H

#include "driver/os_services.h"

/* The monitor thread's four operations on the SD/MMC slot. SdSlotLock is
 * never held across a call into the device manager (the block driver's
 * initialisation runs inside ActivateDevice and may call SetSDMMCPower) and
 * nobody waits under it for a load. ActivateSdDriver records its handle in
 * "HDEVICE" under the lock; SetSDMMCPower's power-off reads and deletes
 * "HDEVICE" under the lock, and when a load is in progress leaves the loader
 * to unload what it loads. So a client never deletes the handle of a driver
 * that has just been loaded, and never waits for a load to finish. */

/* 1 when a card is in the slot. */
int SdCardPresent(void);
/* Loads the SD/MMC block driver; its device handle, 0 on failure. */
HANDLE ActivateSdDriver(void);
/* Unloads it and switches the slot's power off; nonzero when unloaded. */
int DeactivateSdDriver(HANDLE device);
/* Stops the companion SD controller. */
void StopSdController(void);

#endif
