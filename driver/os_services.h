/* The operating-system services the driver uses, by their platform names and
 * signatures, with the platform's types for builds without its own headers.
 * On the handheld these come from COREDLL; on the host the virtual handheld's
 * kernel provides them. This header and hw_access.h are the driver's only
 * windows onto the world.
 *
 * Two forms. By default the header declares everything itself. A build
 * against the platform's own headers (BATTMGR_WIN32, the library build) takes
 * the types and the desktop services from <windows.h>; either way the
 * services and values that only the handheld's system has are declared at the
 * end, in one place. */
#ifndef BATTMGR_OS_SERVICES_H
#define BATTMGR_OS_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#ifdef BATTMGR_WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else /* the header's own declarations */

#ifndef WINAPI
#define WINAPI
#endif

typedef void* HANDLE;
typedef HANDLE HKEY;
typedef uint32_t DWORD;
typedef int32_t BOOL;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int32_t INT;
typedef uint8_t BYTE;
typedef DWORD REGSAM;
/* 16 bits everywhere: both builds compile with -fshort-wchar. */
typedef wchar_t WCHAR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef HKEY* PHKEY;
typedef void* LPSECURITY_ATTRIBUTES;
typedef DWORD (WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

/* Waits */
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define INFINITE 0xFFFFFFFFu

/* Virtual memory */
#define MEM_RESERVE 0x00002000u
#define MEM_RELEASE 0x00008000u
#define PAGE_NOACCESS 0x01u
#define PAGE_READWRITE 0x04u
#define PAGE_NOCACHE 0x200u

/* Last-error codes */
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_READY 21
#define ERROR_NOT_SUPPORTED 50
#define ERROR_INVALID_PARAMETER 87
#define ERROR_MORE_DATA 234
#define ERROR_OPERATION_ABORTED 995

/* Registry */
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u
#define KEY_ALL_ACCESS 0xF003Fu

#ifdef __cplusplus
extern "C" {
#endif

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                           BOOL initialState, LPCWSTR name);
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI PulseEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL WINAPI CloseHandle(HANDLE object);
void WINAPI Sleep(DWORD milliseconds);

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, DWORD stackSize,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD creationFlags, LPDWORD threadId);
BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
int WINAPI GetThreadPriority(HANDLE thread);

LPVOID WINAPI VirtualAlloc(LPVOID address, DWORD size, DWORD allocationType, DWORD protect);
BOOL WINAPI VirtualFree(LPVOID address, DWORD size, DWORD freeType);

void WINAPI keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, DWORD extraInfo);

LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className,
                            DWORD options, REGSAM desired, LPSECURITY_ATTRIBUTES attributes,
                            PHKEY result, LPDWORD disposition);
LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired,
                          PHKEY result);
LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                           const BYTE* data, DWORD size);
LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD size);
LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName);
LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LONG WINAPI RegCloseKey(HKEY key);

LONG WINAPI InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value);

void WINAPI SetLastError(DWORD error);
DWORD WINAPI GetLastError(void);

#ifdef __cplusplus
}
#endif

#endif /* BATTMGR_WIN32 */

/* --- What only the handheld's system has: the desktop headers lack these. --- */

/* Threads: the pseudo-handle of the calling thread, and the normal level of
 * the 0-7 priority scale. */
#define CURRENT_THREAD_PSEUDO_HANDLE ((HANDLE)0x41)
#define THREAD_PRIORITY_NORMAL_LEVEL 3

/* Keyboard: the power-off key suspends the system. */
#define VK_OFF 0xDF
#define KEYEVENTF_SILENT 0x0004u

/* Notification LEDs */
#define NLED_SETTINGS_INFO_ID 2
typedef struct NLED_SETTINGS_INFO {
  UINT LedNum;        /* which LED */
  INT OffOnBlink;     /* 0 off, 1 on, 2 blink */
  LONG TotalCycleTime; /* µs, blink period */
  LONG OnTime;        /* µs on within the period */
  LONG OffTime;       /* µs off within the period */
  INT MetaCycleOn;
  INT MetaCycleOff;
} NLED_SETTINGS_INFO;

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI InterruptInitialize(DWORD sysIntr, HANDLE event, LPVOID data, DWORD size);
void WINAPI InterruptDone(DWORD sysIntr);
void WINAPI InterruptDisable(DWORD sysIntr);
BOOL WINAPI SetInterruptEvent(DWORD sysIntr);

BOOL WINAPI VirtualCopy(LPVOID destination, LPVOID source, DWORD size, DWORD protect);

BOOL WINAPI IsAPIReady(DWORD apiSet);
BOOL WINAPI NLedSetDevice(UINT infoId, void* info);

HANDLE WINAPI ActivateDevice(LPCWSTR driverKey, DWORD clientInfo);
BOOL WINAPI DeactivateDevice(HANDLE device);

#ifdef __cplusplus
}
#endif

#endif
