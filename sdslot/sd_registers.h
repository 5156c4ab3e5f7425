/* The SD/MMC slot's registers: the companion SD controller, the controller's
 * clock, the slot's power line and its card detect. */
#ifndef BATTMGR_SD_REGISTERS_H
#define BATTMGR_SD_REGISTERS_H

#include <stdint.h>

#include "driver/registers.h"

/* Companion SD controller, reached at its kernel address. */
static const uint32_t kSdcStart = 0x30; /* 2 starts the controller, 0 stops it */
static const uint32_t kSdcKernelVa = kSdcStartKernelVa - kSdcStart;
static const uint32_t kSdc38 = 0x38;
static const uint32_t kSdc3C = 0x3C;
static const uint32_t kSdc40 = 0x40;
static const uint32_t kSdc54 = 0x54;
static const uint32_t kSdc58 = 0x58;
static const uint32_t kSdc5C = 0x5C;
static const uint32_t kSdc64 = 0x64;
static const uint32_t kSdcRxStatus = 0x68; /* bits 0-6: words waiting in the receive FIFO */
static const uint32_t kSdcRxData = 0x6C;   /* a load takes the oldest word */

static const uint32_t kSdcStartValue = 2u;
static const uint32_t kSdc54Value = 0x2000u;
static const uint32_t kSdc5CValue = 0x4000u;
static const uint32_t kSdcLow12Bits = 0xFFFu;
static const uint32_t kSdcRxLevelBits = 0x7Fu;
static const uint32_t kSdcMaxDrainLoads = 0xFFFFu; /* a stuck status must not hang the thread */

/* Companion clock block +0x08, bit 5: the SD controller's clock. */
static const uint32_t kCpnPllSdClockEnableBit = 0x20u;

/* Processor GPIO 60 (bank 1, bit 28): the slot's power, high = on. */
static const uint32_t kGpio60Bit = 0x10000000u;

#endif
