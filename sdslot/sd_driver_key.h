/* The SD/MMC block driver's registry key, "Drivers\sdmmc" under
 * HKEY_LOCAL_MACHINE: the device manager's driver-key values, written at each
 * activation, and "HDEVICE", the handle of the last load. */
#ifndef BATTMGR_SD_DRIVER_KEY_H
#define BATTMGR_SD_DRIVER_KEY_H

#include "driver/os_services.h"

extern const WCHAR kSdDriverKeyPath[]; /* "Drivers\sdmmc" */

/* Creates or opens the key into SdKeyHandle and writes its six driver values;
 * 1 on success, 0 (and SdKeyHandle 0) when the key could not be created. */
int WriteSdDriverKey(void);
/* A REG_SZ value on the open key; nothing is written when no key is open. */
void SetSdDriverString(LPCWSTR name, LPCWSTR text);
/* Closes SdKeyHandle; 1 when one was open, else 0. */
int CloseSdDriverKey(void);
/* Stores `handle` as "HDEVICE" through a key handle of its own. */
void WriteSdDeviceHandle(LPCWSTR path, HANDLE handle);
/* The "HDEVICE" handle, 0 when it cannot be read or is not a REG_DWORD. */
HANDLE ReadSdDeviceHandle(LPCWSTR path);
/* Removes "HDEVICE" from the key, when the key can be opened. */
void DeleteSdDeviceHandle(LPCWSTR path);

#endif
