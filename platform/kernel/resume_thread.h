// ResumeThread, as COREDLL offers it to any program (the driver creates no
// suspended thread): a thread created with CREATE_SUSPENDED runs from here
// on. Returns the suspend count before the call (1, or 0 for a thread that
// was not suspended), or 0xFFFFFFFF with ERROR_INVALID_HANDLE.
#pragma once

#include "driver/os_services.h"

#ifdef __cplusplus
extern "C" {
#endif

DWORD WINAPI ResumeThread(HANDLE thread);

#ifdef __cplusplus
}
#endif
