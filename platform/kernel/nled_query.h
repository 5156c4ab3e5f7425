// Reading the notification LEDs back, as COREDLL offers it to any program on
// the handheld (the driver itself only sets them): NLedGetDeviceInfo with
// NLED_COUNT_INFO_ID gives the number of LEDs; with NLED_SETTINGS_INFO_ID it
// fills in the current setting of the LED that the record's LedNum names.
#pragma once

#include "driver/os_services.h"

#define NLED_COUNT_INFO_ID 0

typedef struct NLED_COUNT_INFO {
  UINT cLeds;
} NLED_COUNT_INFO;

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI NLedGetDeviceInfo(UINT infoId, void* info);

#ifdef __cplusplus
}
#endif
