// The console: the FFUART, polled, one byte at a time. QEMU connects it to
// the first serial port, which the test runner reads.
#include <stdarg.h>

#include "target/qemu/os/layer.h"

// Sends text by polling: each byte waits until the transmitter can take it, so output needs no
// interrupts and works inside the fault handler too. Plain and formatted output both end in
// PutChar, and a newline in a string or a format goes out as CR LF. ConsoleInit has to run before
// any printing, since it enables the unit.
void ConsoleInit() {
  pxa::Write(pxa::kFfuart + pxa::kUartLcr, 0x03);  // 8 data bits, no parity, 1 stop bit
  pxa::Write(pxa::kFfuart + pxa::kUartIer, pxa::kUartUnitEnable);
}

static void PutChar(char c) {
  while ((pxa::Read(pxa::kFfuart + pxa::kUartLsr) & pxa::kUartTransmitEmpty) == 0) {
  }
  pxa::Write(pxa::kFfuart + pxa::kUartThr, static_cast<uint8_t>(c));
}

void Print(const char* text) {
  for (; *text != 0; ++text) {
    if (*text == '\n') PutChar('\r');
    PutChar(*text);
  }
}

static void PrintNumber(uint32_t value, uint32_t base, int width, char pad) {
  // Room for the ten decimal or eight hex digits of a 32-bit value; base 2 would overrun it.
  char digits[12];
  int n = 0;
  // Digits come out lowest first and are sent in reverse. Testing at the end lets 0 print as one
  // digit.
  do {
    uint32_t d = value % base;
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= base;
  } while (value != 0);
  for (; width > n; --width) PutChar(pad);
  while (n > 0) PutChar(digits[--n]);
}

void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') {
      if (*p == '\n') PutChar('\r');
      PutChar(*p);
      continue;
    }
    ++p;
    char pad = ' ';
    int width = 0;
    if (*p == '0') {
      pad = '0';
      ++p;
    }
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    switch (*p) {
      case 's': Print(va_arg(args, const char*)); break;
      case 'c': PutChar(static_cast<char>(va_arg(args, int))); break;
      case 'u': PrintNumber(va_arg(args, uint32_t), 10, width, pad); break;
      case 'x': PrintNumber(va_arg(args, uint32_t), 16, width, pad); break;
      case 'd': {
        int32_t v = va_arg(args, int32_t);
        if (v < 0) {
          PutChar('-');
          // Unsigned negation also covers the lowest value: -2147483648 becomes 2147483648 without
          // signed overflow.
          PrintNumber(0u - static_cast<uint32_t>(v), 10, width, pad);
        } else {
          PrintNumber(static_cast<uint32_t>(v), 10, width, pad);
        }
        break;
      }
      case '%': PutChar('%'); break;
      default: PutChar('?'); break;
    }
  }
  va_end(args);
}
