/* Unloading: the handheld never unloads this library, but a build that can
 * be unloaded must stop the monitor thread and release what initialisation
 * set up before its code goes away. */
#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "driver/register_windows.h"
#include "driver/registers.h"

static void CloseIfOpen(HANDLE* handle) {
  if (*handle != 0) {
    CloseHandle(*handle);
    *handle = 0;
  }
}

void UnloadDriver(void) {
  if (g_Driver.MonitorThread != 0) {
    g_Driver.StopRequested = 1;
    SetEvent(g_Driver.BattIntEvent);
    WaitForSingleObject(g_Driver.MonitorThread, INFINITE);
    CloseIfOpen(&g_Driver.MonitorThread);
  }
  InterruptDisable(kSysIntrBattery);
  UnmapAllWindows();
  CloseIfOpen(&g_Driver.BattIntEvent);
  CloseIfOpen(&g_Driver.PwrActiveEvent);
  CloseIfOpen(&g_Driver.WlessBattOnEvent);
  for (int i = 0; i < 4; ++i) CloseIfOpen(&g_Driver.PackEvents[i]);
  CloseIfOpen(&g_Driver.ActiveEvent);
  for (int i = 0; i < 2; ++i) CloseIfOpen(&g_Driver.ExtBatteryEvents[i]);
  CloseIfOpen(&g_Driver.CdmaEvent);
}
