// The PXA255's own blocks at the handheld kernel's fixed virtual addresses
// (0xB4000000 + the block's offset from physical 0x40000000), as the layer
// reaches them once the MMU is on.
#pragma once

#include <stdint.h>

namespace pxa {

static const uint32_t kPeripheralPhysical = 0x40000000u;
static const uint32_t kPeripheralKernelVa = 0xB4000000u;
static const uint32_t kPeripheralSpan = 0x02000000u;  // up to the SSP port at 0x41000000

// FFUART, a 16550 with registers 4 bytes apart.
static const uint32_t kFfuart = 0xB4100000u;
static const uint32_t kUartThr = 0x00, kUartIer = 0x04, kUartLcr = 0x0C, kUartLsr = 0x14;
static const uint32_t kUartUnitEnable = 0x40u;  // IER bit 6, UUE
static const uint32_t kUartTransmitEmpty = 0x20u;

// OS timer.
static const uint32_t kOst = 0xB4A00000u;
static const uint32_t kOsmr2 = 0x08, kOsmr3 = 0x0C, kOscr = 0x10, kOssr = 0x14, kOier = 0x1C;
static const uint32_t kOstMatch3Bit = 0x8u;
static const uint32_t kOstClockHz = 3686400u;

// Interrupt controller; bits are the sources.
static const uint32_t kIntc = 0xB4D00000u;
static const uint32_t kIcip = 0x00, kIcmr = 0x04, kIclr = 0x08;
static const uint32_t kSourceGpio0 = 8, kSourceGpioOther = 10, kSourceOstMatch3 = 29;

inline uint32_t Read(uint32_t address) { return *(volatile uint32_t*)address; }
inline void Write(uint32_t address, uint32_t value) { *(volatile uint32_t*)address = value; }

}  // namespace pxa
