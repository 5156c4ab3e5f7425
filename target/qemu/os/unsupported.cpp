// Services this board cannot offer: the registry, the device manager, the
// notification LEDs belong to a system that is not here. A
// call ends the run with its name, so no path that needs one passes by
// accident. A suspend request (the power-off key) is refused and counted:
// there is no power manager to suspend, and the caller cannot tell.
#include "driver/os_services.h"
#include "target/qemu/os/layer.h"
#include "target/qemu/os/services.h"

namespace {
int g_suspendRequests = 0;
uint32_t g_maskAtSuspend = 0;

[[noreturn]] void Unsupported(const char* service) {
  Printf("UNSUPPORTED: %s has no counterpart on this board\n", service);
  ExitRun(kExitUnsupportedService);
}
}  // namespace

extern "C" {

LONG WINAPI RegCreateKeyExW(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                            PHKEY, LPDWORD) {
  Unsupported("RegCreateKeyExW");
}
LONG WINAPI RegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY) { Unsupported("RegOpenKeyExW"); }
LONG WINAPI RegSetValueExW(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) {
  Unsupported("RegSetValueExW");
}
LONG WINAPI RegQueryValueExW(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
  Unsupported("RegQueryValueExW");
}
LONG WINAPI RegDeleteValueW(HKEY, LPCWSTR) { Unsupported("RegDeleteValueW"); }
LONG WINAPI RegDeleteKeyW(HKEY, LPCWSTR) { Unsupported("RegDeleteKeyW"); }
LONG WINAPI RegCloseKey(HKEY) { Unsupported("RegCloseKey"); }

HANDLE WINAPI ActivateDevice(LPCWSTR, DWORD) { Unsupported("ActivateDevice"); }
BOOL WINAPI DeactivateDevice(HANDLE) { Unsupported("DeactivateDevice"); }
BOOL WINAPI NLedSetDevice(UINT, void*) { Unsupported("NLedSetDevice"); }
// The API sets of a running system never come up here: each ask is answered
// "not ready", as on a system still starting, and shown.
BOOL WINAPI IsAPIReady(DWORD apiSet) {
  Printf("IsAPIReady(%u): not ready (no such service on this board)\n", apiSet);
  return FALSE;
}

void WINAPI keybd_event(BYTE key, BYTE, DWORD, DWORD) {
  if (key != VK_OFF) Unsupported("keybd_event (a key other than power-off)");
  ++g_suspendRequests;
  g_maskAtSuspend = pxa::Read(pxa::kIntc + pxa::kIcmr);
  Print("keybd_event: power-off key, suspend refused (no power manager on this board)\n");
}

}  // extern "C"

int SuspendRequests() { return g_suspendRequests; }
uint32_t InterruptMaskAtLastSuspend() { return g_maskAtSuspend; }
