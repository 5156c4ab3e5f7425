/*
 * Forwards a client's stream calls to the driver's entry points with the open context that open()
 * stored; while that context is 0, the other calls fail without reaching the driver.
 */
#include "platform/peers/stream_client.h"

#include "driver/battmgr.h"

namespace vh::peers {

bool StreamClient::open(DWORD access, DWORD share) {
  if (!hh_.driver_loaded() || hh_.device_context() == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  open_context_ = SPI_Open(hh_.device_context(), access, share);
  if (open_context_ == 0) {
    SetLastError(ERROR_INVALID_HANDLE);  // the device refused the open
    return false;
  }
  return true;
}

DWORD StreamClient::read(void* buffer, DWORD count) {
  if (!is_open()) return 0;
  return SPI_Read(open_context_, buffer, count);
}

DWORD StreamClient::write(const void* buffer, DWORD count) {
  if (!is_open()) return 0;
  return SPI_Write(open_context_, buffer, count);
}

BOOL StreamClient::io_control(DWORD code, BYTE* input, DWORD input_size, BYTE* output,
                              DWORD output_size, DWORD* returned) {
  if (!is_open()) return FALSE;
  return SPI_IOControl(open_context_, code, input, input_size, output, output_size, returned);
}

DWORD StreamClient::seek(LONG distance, DWORD method) {
  // All ones is SetFilePointer's failure value; 0 would read as a valid position.
  if (!is_open()) return 0xFFFFFFFFu;
  return SPI_Seek(open_context_, distance, method);
}

BOOL StreamClient::close() {
  if (!is_open()) return FALSE;
  BOOL ok = SPI_Close(open_context_);
  // Cleared whatever SPI_Close answered, so a second close() returns FALSE without calling the
  // driver again.
  open_context_ = 0;
  return ok;
}

}  // namespace vh::peers
