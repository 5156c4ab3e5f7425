// The thread priorities of the system, as COREDLL offers them to any program.
//
// A thread runs at one of 256 levels, 0 the highest. CeSetThreadPriority and
// CeGetThreadPriority work on the levels themselves: a level outside 0-255 is
// refused with ERROR_INVALID_PARAMETER. SetThreadPriority and
// GetThreadPriority (os_services.h) keep the scale of the system's earlier
// versions, THREAD_PRIORITY_TIME_CRITICAL 0 ... THREAD_PRIORITY_NORMAL 3 ...
// THREAD_PRIORITY_IDLE 7, which is levels 248-255: SetThreadPriority takes
// 0-7 (anything else is refused with ERROR_INVALID_PARAMETER) and sets level
// 248 + n; GetThreadPriority answers the level minus 248, so a thread at a
// real-time level reads below 0 (level 100 reads -148). A new thread starts at
// level 251 whatever its creator's level.
//
// Every one of the four takes the calling thread's pseudo-handle
// (CURRENT_THREAD_PSEUDO_HANDLE) or a thread's handle; a handle that names no
// thread fails with ERROR_INVALID_HANDLE: the two setters answer FALSE, the
// two getters THREAD_PRIORITY_ERROR_RETURN. The pseudo-handle always names a
// thread, so a thread's own GetThreadPriority never answers the failure value:
// it answers -248 to 7.
#pragma once

#include "driver/os_services.h"

#ifndef THREAD_PRIORITY_ERROR_RETURN
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF  // MAXLONG
#endif

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI CeSetThreadPriority(HANDLE thread, int priority);
int WINAPI CeGetThreadPriority(HANDLE thread);

#ifdef __cplusplus
}
#endif
