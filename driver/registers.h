/* Kernel virtual addresses of the blocks the driver reaches, and the offsets
 * and bits of the frame's own registers. Each number appears once; the
 * subsystems name their own registers next to their code. */
#ifndef BATTMGR_REGISTERS_H
#define BATTMGR_REGISTERS_H

#include <stdint.h>

/* Blocks, at their kernel virtual addresses. */
static const uint32_t kSspKernelVa = 0xB5000000u;
static const uint32_t kCpnStatusKernelVa = 0xA60D0000u;
static const uint32_t kSharedPageKernelVa = 0xAFFFE000u;
static const uint32_t kGpioKernelVa = 0xB4E00000u;
static const uint32_t kCpnIntKernelVa = 0xA6030000u;
static const uint32_t kCpnPllKernelVa = 0xA6050000u;
static const uint32_t kCpnGpioKernelVa = 0xA60C0000u;
static const uint32_t kSdcStartKernelVa = 0xA60B0030u;
static const uint32_t kOstKernelVa = 0xB4A00000u;
static const uint32_t kIntcKernelVa = 0xB4D00000u;
static const uint32_t kOneWireKernelVa = 0xA60A0100u;

/* Window sizes in bytes. */
static const uint32_t kSspWindowSize = 128;
static const uint32_t kCpnStatusWindowSize = 128;
static const uint32_t kPageWindowSize = 4096;
static const uint32_t kGpioWindowSize = 108;
static const uint32_t kCpnIntWindowSize = 20;
static const uint32_t kCpnPllWindowSize = 16;
static const uint32_t kCpnGpioWindowSize = 124;
static const uint32_t kOstWindowSize = 128;

/* Processor GPIO block (PXA25x layout): GPIO n is bit n % 32 of bank n / 32. */
static const uint32_t kGpioGplr2 = 0x08; /* pin levels of GPIO 64-84 */
static const uint32_t kGpioGpdr0 = 0x0C; /* direction, 1 = output */
static const uint32_t kGpioGpdr1 = 0x10;
static const uint32_t kGpioGpdr2 = 0x14;
static const uint32_t kGpioGpsr0 = 0x18; /* output set */
static const uint32_t kGpioGpsr1 = 0x1C;
static const uint32_t kGpioGpsr2 = 0x20;
static const uint32_t kGpioGpcr0 = 0x24; /* output clear */
static const uint32_t kGpioGpcr1 = 0x28;
static const uint32_t kGpioGpcr2 = 0x2C;
static const uint32_t kGpioGrer0 = 0x30; /* rising-edge detect enable */
static const uint32_t kGpioGedr0 = 0x48; /* edge status */
static const uint32_t kGpioGafr0L = 0x54; /* alternate functions, two bits a pin */
static const uint32_t kGpioGafr0U = 0x58;
static const uint32_t kGpioGafr1U = 0x60;
static const uint32_t kGpioGafr2L = 0x64;

/* Companion interrupt block: one bit per source; 0x08 masks (1 = masked), a
 * source is acknowledged by writing its bit to 0x00 and to 0x10. */
static const uint32_t kCpnIntAck = 0x00;
static const uint32_t kCpnIntMask = 0x08;
static const uint32_t kCpnIntAck2 = 0x10;
static const uint32_t kCpnIntSource24Bit = 0x01000000u;

/* Companion clock block. */
static const uint32_t kCpnPllClockEnable = 0x08;

/* Companion GPIO block. */
static const uint32_t kCpnGpio00 = 0x00;
static const uint32_t kCpnGpio04 = 0x04;
static const uint32_t kCpnGpioData = 0x08; /* input bits 13, 15; lines 17, 18 */
static const uint32_t kCpnGpio0C = 0x0C;
static const uint32_t kCpnGpio10 = 0x10;
static const uint32_t kCpnGpioWireless = 0x14; /* bit 3, the wireless power line */
static const uint32_t kCpnGpio48 = 0x48;
static const uint32_t kCpnGpio4C = 0x4C;
static const uint32_t kCpnGpio68 = 0x68;
static const uint32_t kCpnGpioCardDetect = 0x6C; /* bit 12, 0 = card present */
static const uint32_t kCpnGpio70 = 0x70;
static const uint32_t kWirelessPowerBit = 0x8u;
static const uint32_t kCardDetectBit = 0x1000u;

/* OS timer. */
static const uint32_t kOstCount = 0x10; /* OSCR, free-running up-counter */

/* System interrupts. */
static const uint32_t kSysIntrBattery = 36;

#endif
