// The registry and device activation, as COREDLL offers them. Registry calls
// return their result code; ActivateDevice and DeactivateDevice report failure
// through the caller's last error.
#include "driver/os_services.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/wide_text.h"

using vh::from_handle;
using vh::from_wide;
using vh::Kernel;
using vh::to_handle;

extern "C" {

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR, DWORD, REGSAM,
                     LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  // These refusals come before enter_service, so they are neither a pre-emption point nor a
  // recorded call, and *result is left as it was. Past this line *result is written whatever the
  // outcome.
  if (subKey == nullptr || result == nullptr || reserved != 0) return ERROR_INVALID_PARAMETER;
  uint32_t h = 0;
  bool created = false;
  // The registry fills in h and created; created is what later tells a new key from one that was
  // already there.
  LONG r = vh::enter_service("RegCreateKeyExW").registry.create_key(from_handle(key), from_wide(subKey), &h, &created);
  *result = r == ERROR_SUCCESS ? to_handle(h) : nullptr;
  // The disposition is optional, and a failed call leaves the caller's value untouched.
  if (r == ERROR_SUCCESS && disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return r;
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM, PHKEY result) {
  // Unlike RegCreateKeyExW, a null subKey is not refused here but goes on to from_wide. A non-zero
  // options is refused before the service is entered.
  if (result == nullptr || options != 0) return ERROR_INVALID_PARAMETER;
  uint32_t h = 0;
  LONG r = vh::enter_service("RegOpenKeyExW").registry.open_key(from_handle(key), from_wide(subKey), &h);
  *result = r == ERROR_SUCCESS ? to_handle(h) : nullptr;
  return r;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size) {
  // Here reserved is a number that must be 0; in RegQueryValueExW it is a pointer that must be
  // null. Both are checked before the service is entered.
  if (reserved != 0) return ERROR_INVALID_PARAMETER;
  return vh::enter_service("RegSetValueExW").registry.set_value(from_handle(key), from_wide(valueName), type, data,
                                             size);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  return vh::enter_service("RegQueryValueExW").registry.query_value(from_handle(key), from_wide(valueName), type, data,
                                               size);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  // The registry's code is the whole answer: nothing is put in the last error, as in the other
  // registry calls here.
  return vh::enter_service("RegDeleteValueW").registry.delete_value(from_handle(key), from_wide(valueName));
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  return vh::enter_service("RegDeleteKeyW").registry.delete_key(from_handle(key), from_wide(subKey));
}

LONG RegCloseKey(HKEY key) { return vh::enter_service("RegCloseKey").registry.close_key(from_handle(key)); }

HANDLE ActivateDevice(LPCWSTR driverKey, DWORD clientInfo) {
  Kernel& k = vh::enter_service("ActivateDevice");
  if (driverKey == nullptr) {
    k.last_error() = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  uint32_t error = 0;
  // This can block the calling simulated thread for the load time. last_error() is looked up only
  // afterwards, when that thread is running again, so the code lands with the thread that made the
  // call.
  uint32_t h = k.devices.activate(k.sched, k.registry, from_wide(driverKey), clientInfo, &error);
  // Handle 0 is the device manager's sign of failure. On success the last error keeps whatever an
  // earlier call left there.
  if (h == 0) k.last_error() = error;
  return to_handle(h);
}

BOOL DeactivateDevice(HANDLE device) {
  Kernel& k = vh::enter_service("DeactivateDevice");
  uint32_t error = 0;
  // A successful unload returns only after the unload time has passed for a simulated thread, and
  // it leaves the last error alone.
  if (k.devices.deactivate(k.sched, from_handle(device), &error)) return TRUE;
  k.last_error() = error;
  return FALSE;
}

}  // extern "C"
