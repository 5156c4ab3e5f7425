// The registry and device activation, as COREDLL offers them. Not yet
// provided: every call fails.
#include "driver/os_services.h"

extern "C" {

LONG RegCreateKeyExW(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY,
                     LPDWORD) {
  return ERROR_NOT_SUPPORTED;
}
LONG RegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY) { return ERROR_NOT_SUPPORTED; }
LONG RegSetValueExW(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_NOT_SUPPORTED; }
LONG RegQueryValueExW(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
  return ERROR_NOT_SUPPORTED;
}
LONG RegDeleteValueW(HKEY, LPCWSTR) { return ERROR_NOT_SUPPORTED; }
LONG RegDeleteKeyW(HKEY, LPCWSTR) { return ERROR_NOT_SUPPORTED; }
LONG RegCloseKey(HKEY) { return ERROR_NOT_SUPPORTED; }

HANDLE ActivateDevice(LPCWSTR, DWORD) { return nullptr; }
BOOL DeactivateDevice(HANDLE) { return FALSE; }

}  // extern "C"
