#include "driver/monitor_thread.h"

#include "driver/driver_state.h"

/* Until the monitor's passes exist, the thread only waits on "BATTINT". */
DWORD WINAPI BatteryMonitorThread(LPVOID parameter) {
  (void)parameter;
  for (;;) {
    DWORD result = WaitForSingleObject(g_Driver.BattIntEvent, 5000);
    if (g_Driver.StopRequested || result == WAIT_ABANDONED) {
      return 0;
    }
  }
}
