/* The 1-Wire bus master of the companion chip (DS1WM register set), driven by
 * polling its interrupt status; the battery monitor is its only slave. */
#ifndef BATTMGR_ONE_WIRE_H
#define BATTMGR_ONE_WIRE_H

#include <stdint.h>

#include "driver/registers.h"

/* Registers, reached at their kernel addresses without a window. */
static const uint32_t kOneWireCommand = kOneWireKernelVa + 0x00;
static const uint32_t kOneWireData = kOneWireKernelVa + 0x04;
static const uint32_t kOneWireInterrupt = kOneWireKernelVa + 0x08;
static const uint32_t kOneWireInterruptEnable = kOneWireKernelVa + 0x0C;
static const uint32_t kOneWireClockDivisor = kOneWireKernelVa + 0x10;

static const uint32_t kOneWireCmdReset = 0x01;     /* 1WR: reset and presence detect */
static const uint32_t kOneWirePresenceDone = 0x01; /* PD: the reset sequence finished */
static const uint32_t kOneWireNoPresence = 0x02;   /* PDR: 1 when no slave answered */
static const uint32_t kOneWireReceiveFull = 0x10;  /* RBF: a byte was received */
static const uint32_t kOneWireClockDivisorValue = 11; /* 28 MHz input to the 1 MHz base */

/* The master's line in the companion interrupt block. */
static const uint32_t kCpnIntOneWireBit = 0x80;

/* Polls of the interrupt status before a reset or a byte is given up, with a
 * 1 ms sleep between two polls. */
static const int32_t kOneWirePollLimit = 1000;

/* ROM command that every memory command starts with. */
static const int32_t kOneWireSkipRomCommand = 0xCC;

/* 1 when a slave answered the reset with a presence pulse, else 0. */
int OneWireReset(void);

/* Sends `value` and returns the byte sampled in the same time slots; writes 1
 * into *ok on success and 0 on failure. Send 0xFF to read a byte. A failure
 * leaves the bus in an unknown state and sets OneWireRecoveryPending. */
int8_t OneWireTouchByte(int32_t value, uint8_t* ok);

/* Reset, then Skip ROM: 1 when the slave answered and 0xCC went out. */
int OneWireSkipRom(void);

#endif
