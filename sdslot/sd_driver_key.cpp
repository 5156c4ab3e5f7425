/*
 * Writes the block driver's registry values and keeps the record of its device handle. Two kinds
 * of access stand side by side: the driver values go through the key handle shared in g_Driver,
 * which WriteSdDriverKey opens and CloseSdDriverKey closes, while the three HDEVICE functions open
 * and close a handle of their own. So HDEVICE can be read or deleted whether or not an activation
 * has the shared key open.
 */
#include "sdslot/sd_driver_key.h"

#include "driver/driver_state.h"

const WCHAR kSdDriverKeyPath[] = L"Drivers\\sdmmc";

static const WCHAR kEmptyClass[] = L"";
static const WCHAR kDeviceHandleValue[] = L"HDEVICE";
static const DWORD kSdDriverOrder = 0;
static const DWORD kSdDriverIoctl = 4;

/* Characters before the terminating zero; the C library's wide functions are
 * not used, as WCHAR is 16 bits here whatever the library thinks. */
static DWORD WideLength(LPCWSTR text) {
  DWORD n = 0;
  while (text[n] != 0) {
    ++n;
  }
  return n;
}

static void SetSdDriverDword(LPCWSTR name, DWORD value) {
  if (g_Driver.SdKeyHandle == 0) {
    return;
  }
  // The size is that of the DWORD, four bytes, as REG_DWORD requires.
  RegSetValueExW(g_Driver.SdKeyHandle, name, 0, REG_DWORD, (const BYTE*)&value, sizeof value);
}

int WriteSdDriverKey(void) {
  DWORD disposition = 0;
  LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSdDriverKeyPath, 0, (LPWSTR)kEmptyClass, 0,
                                KEY_ALL_ACCESS, 0, &g_Driver.SdKeyHandle, &disposition);
  if (result != ERROR_SUCCESS) {
    // With the handle at zero, later setter calls do nothing and CloseSdDriverKey returns 0.
    g_Driver.SdKeyHandle = 0;
    return 0;
  }
  SetSdDriverString(L"Prefix", L"DSK");
  SetSdDriverString(L"Dll", L"sdmmc.dll");
  SetSdDriverString(L"FriendlyName", L"SDCard/MMC Block Driver");
  SetSdDriverDword(L"Order", kSdDriverOrder);
  SetSdDriverDword(L"Ioctl", kSdDriverIoctl);
  SetSdDriverString(L"FSD", L"fatfs.dll");
  return 1;
}

void SetSdDriverString(LPCWSTR name, LPCWSTR text) {
  if (g_Driver.SdKeyHandle == 0) {
    return;
  }
  // The registry wants bytes, terminating zero included: "DSK" gives (3 + 1) * 2 = 8.
  DWORD size = (WideLength(text) + 1) * (DWORD)sizeof(WCHAR);
  RegSetValueExW(g_Driver.SdKeyHandle, name, 0, REG_SZ, (const BYTE*)text, size);
}

int CloseSdDriverKey(void) {
  if (g_Driver.SdKeyHandle == 0) {
    return 0;
  }
  RegCloseKey(g_Driver.SdKeyHandle);
  // Cleared so that a second close returns 0 instead of closing a stale handle.
  g_Driver.SdKeyHandle = 0;
  return 1;
}

void WriteSdDeviceHandle(LPCWSTR path, HANDLE handle) {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key) != ERROR_SUCCESS) {
    return;
  }
  DWORD value = (DWORD)(uintptr_t)handle;
  RegSetValueExW(key, kDeviceHandleValue, 0, REG_DWORD, (const BYTE*)&value, sizeof value);
  RegCloseKey(key);
}

HANDLE ReadSdDeviceHandle(LPCWSTR path) {
  DWORD handle = 0;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  if (RegQueryValueExW(key, kDeviceHandleValue, 0, &type, (LPBYTE)&value, &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD) {
    // Copied only after both checks, so a failed query or another type leaves the result 0.
    handle = value;
  }
  RegCloseKey(key);
  return (HANDLE)(uintptr_t)handle;
}

void DeleteSdDeviceHandle(LPCWSTR path) {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key) != ERROR_SUCCESS) {
    return;
  }
  RegDeleteValueW(key, kDeviceHandleValue);
  RegCloseKey(key);
}
