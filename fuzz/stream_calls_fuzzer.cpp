// libFuzzer: the stream entry points driven as a program of calls. Each four
// bytes are one step: a read, a write, a control code with buffers of the
// sizes the bytes give, SetSDMMCPower, a stretch of device time, the power
// button. Every call must return and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/battmgr.h"
#include "platform/handheld.h"

namespace {

void call(vh::Handheld& hh, const uint8_t* step) {
  uint8_t op = step[0] % 7, a = step[1], b = step[2], c = step[3];
  switch (op) {
    case 0:
      hh.call([&] {
        std::vector<BYTE> buf(a % 3);
        DWORD ctx = SPI_Open(1, 0, 0);
        SPI_Read(ctx, buf.empty() ? nullptr : buf.data(), static_cast<DWORD>(buf.size()));
        SPI_Close(ctx);
      });
      return;
    case 1:
      hh.call([&] {
        std::vector<BYTE> buf(a % 3, b);
        DWORD ctx = SPI_Open(1, 0, 0);
        SPI_Write(ctx, buf.empty() ? nullptr : buf.data(), static_cast<DWORD>(buf.size()));
        SPI_Close(ctx);
      });
      return;
    case 2:
    case 3:
      hh.call([&] {
        std::vector<BYTE> in(b % 3, c), out(c % 6);
        DWORD returned = 0;
        DWORD code = a < 240 ? a % 18 : 0xFFFFFF00u | a;
        DWORD ctx = SPI_Open(1, 0, 0);
        SPI_IOControl(ctx, code, in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
                      out.empty() ? nullptr : out.data(), static_cast<DWORD>(out.size()), (b & 0x80) ? nullptr : &returned);
        SPI_Close(ctx);
      });
      return;
    case 4: hh.call([&] { SetSDMMCPower(a & 1); }); return;
    case 5: hh.run_for(vh::millis(a) + vh::seconds(b % 8)); return;
    default:
      if (a & 1) hh.insert_card();
      else hh.remove_card();
      hh.run_for(vh::millis(b));
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4 * 64) return 0;
  vh::Handheld hh;
  if (!hh.load_driver()) __builtin_trap();
  hh.run_for(vh::seconds(1));
  for (size_t i = 0; i + 4 <= size; i += 4) {
    if (hh.suspended()) hh.press_power_button();
    call(hh, data + i);  // a call that never returns throws, and libFuzzer reports it
  }
  return 0;
}
