/* Stream read and write: one byte of the option pack at the cursor per call. */
#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "optionpack/ssp_link.h"

static const DWORD kStreamFailed = 0xFFFFFFFFu;

/* A missing buffer or a count of 0 would have the transfer write through a
 * bad pointer or past the caller's buffer; it fails before the port is
 * touched, so that neither the pack nor the cursor moves. */
static int StreamBufferUsable(const void* buffer, DWORD count) {
  if (buffer == 0 || count == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return 1;
}

/* The port is disabled until a control code sets it up: at load, and again
 * after every sleep, which resets it. A transfer then shifts nothing out, so
 * it fails instead of reporting a byte that never reached the pack; the
 * cursor stays. */
static int PackPortSetUp(void) {
  if (g_Driver.PackPortReady != 0) return 1;
  ReleasePackPort();
  SetLastError(ERROR_NOT_READY);
  return 0;
}

/* A suspend cut the transfer: the byte read is not the pack's, and a byte
 * written may or may not be stored; the cursor stays for the client to try
 * again. */
static DWORD StreamTransferCut(void) {
  ReleasePackPort();
  SetLastError(ERROR_OPERATION_ABORTED);
  return kStreamFailed;
}

DWORD SPI_Read(DWORD openContext, LPVOID buffer, DWORD count) {
  (void)openContext;
  if (!StreamBufferUsable(buffer, count)) {
    return kStreamFailed;
  }
  AcquirePackPort();
  if (!PackPortSetUp()) {
    return kStreamFailed;
  }
  uint32_t suspends = g_Driver.PackPortSuspends;
  uint32_t value = PackReadByte(g_Driver.PackCursor);
  if (PackTransactionCut(suspends)) {
    return StreamTransferCut();
  }
  *(uint8_t*)buffer = (uint8_t)(value & 0xFFu);
  g_Driver.PackCursor += 1;
  ReleasePackPort();
  return 1;
}

DWORD SPI_Write(DWORD openContext, const void* buffer, DWORD count) {
  (void)openContext;
  if (!StreamBufferUsable(buffer, count)) {
    return kStreamFailed;
  }
  AcquirePackPort();
  if (!PackPortSetUp()) {
    return kStreamFailed;
  }
  uint32_t suspends = g_Driver.PackPortSuspends;
  PackWriteByte((const uint8_t*)buffer);
  if (PackTransactionCut(suspends)) {
    return StreamTransferCut();
  }
  g_Driver.PackCursor += 1;
  ReleasePackPort();
  return 1;
}
