/* The library's exports: the stream interface of the SPI device and
 * SetSDMMCPower. */
#ifndef BATTMGR_BATTMGR_H
#define BATTMGR_BATTMGR_H

#include "driver/os_services.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI SPI_DllEntry(HANDLE module, DWORD reason, LPVOID reserved);
DWORD SPI_Init(DWORD context);
BOOL SPI_Deinit(DWORD deviceContext);
DWORD SPI_Open(DWORD deviceContext, DWORD access, DWORD shareMode);
BOOL SPI_Close(DWORD openContext);
DWORD SPI_Seek(DWORD openContext, LONG distance, DWORD method);
DWORD SPI_Read(DWORD openContext, LPVOID buffer, DWORD count);
DWORD SPI_Write(DWORD openContext, const void* buffer, DWORD count);
BOOL SPI_IOControl(DWORD openContext, DWORD code, BYTE* input, DWORD inputSize, BYTE* output,
                   DWORD outputSize, DWORD* bytesReturned);
BOOL SPI_PowerDown(DWORD deviceContext);
void SPI_PowerUp(DWORD deviceContext);
BOOL SetSDMMCPower(DWORD on);

#ifdef __cplusplus
}
#endif

/* Stops the monitor thread and releases what initialisation set up, for a
 * build that can be unloaded. SPI_Deinit itself stops nothing. */
void UnloadDriver(void);

#endif
