#ifndef BATTMGR_MONITOR_THREAD_H
#define BATTMGR_MONITOR_THREAD_H

#include "driver/os_services.h"

DWORD WINAPI BatteryMonitorThread(LPVOID parameter);

#endif
