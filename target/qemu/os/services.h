// What the programs may ask of the layer's services, beyond the platform's
// own calls.
#pragma once

#include "driver/os_services.h"

struct EventCounts {
  bool exists;
  uint32_t sets;
  uint32_t pulses;
};
// The event of that name, as the layer has seen it used.
EventCounts CountsOfEvent(const WCHAR* name);
// Threads that CreateThread was asked for (none of them runs).
int CreatedThreads();
// Whether a system interrupt is bound to an event (and which).
bool SysIntrBound(DWORD sysIntr, HANDLE* event);
// Whether a bound source could set this event.
bool AnInterruptCanSet(HANDLE event);
// Suspend requests (keybd_event with VK_OFF) the layer has refused.
int SuspendRequests();
// The interrupt controller's mask register as the last suspend request found it.
uint32_t InterruptMaskAtLastSuspend();
// Failure switches: the nth call from now (1 = the next) of the service fails
// as the kernel's would, with nothing reserved or bound; 0 = none fails.
void FailVirtualAllocCall(int nth);
void FailVirtualCopyCall(int nth);
