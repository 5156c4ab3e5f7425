// A client program's use of the driver's stream device "SPI1:", as the
// device manager carries it out: CreateFile calls SPI_Open with the device
// context that SPI_Init returned, and fails when there is no such device or
// SPI_Open answers 0; ReadFile, WriteFile, DeviceIoControl, SetFilePointer and
// CloseHandle call SPI_Read, SPI_Write, SPI_IOControl, SPI_Seek and SPI_Close
// with the open context that SPI_Open returned. The calls run on the calling
// simulated thread (a client call of the handheld).
//
// Not modelled: the device manager's handle table (one client holds one open
// context), and its reference counts across a driver's unload.
#pragma once

#include <cstdint>

#include "driver/os_services.h"
#include "platform/handheld.h"

namespace vh::peers {

class StreamClient {
 public:
  explicit StreamClient(Handheld& hh) : hh_(hh) {}

  // CreateFile("SPI1:"); false (and the caller's last error set) when it fails.
  bool open(DWORD access = 0xC0000000u, DWORD share = 0);
  bool is_open() const { return open_context_ != 0; }
  DWORD open_context() const { return open_context_; }
  // ReadFile / WriteFile: the bytes the driver says it moved.
  DWORD read(void* buffer, DWORD count);
  DWORD write(const void* buffer, DWORD count);
  BOOL io_control(DWORD code, BYTE* input, DWORD input_size, BYTE* output, DWORD output_size,
                  DWORD* returned);
  DWORD seek(LONG distance, DWORD method);
  // CloseHandle: SPI_Close, and the open context is gone.
  BOOL close();

 private:
  Handheld& hh_;
  DWORD open_context_ = 0;
};

}  // namespace vh::peers
