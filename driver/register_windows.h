#ifndef BATTMGR_REGISTER_WINDOWS_H
#define BATTMGR_REGISTER_WINDOWS_H

#include <stdint.h>

#include "driver/hw_access.h"

/* Binds `size` bytes of the driver's space, uncached, to the kernel range that
 * holds `kernelVa`; returns the driver-space address of that register, or 0. */
HwAddr MapRegisterWindow(int32_t size, const char* label, uint32_t kernelVa);

/* Maps every window of initialisation; 1 on success, else 0 with nothing mapped. */
int MapAllWindows(void);

/* Releases every window that MapAllWindows mapped (and the OS-timer window). */
void UnmapAllWindows(void);

/* Busy-waits at least 4 x units ticks of the OS timer (about 1.09 us a unit). */
void OstDelay(int32_t units);

#endif
