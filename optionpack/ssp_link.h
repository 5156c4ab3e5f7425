/* The byte link to the option pack's controller over the SSP port, used as an
 * SPI master with 8-bit frames. Every byte is paced by fixed pauses; nothing
 * here polls the port. Callers hold PackLock around each transaction (see
 * AcquirePackPort). */
#ifndef BATTMGR_SSP_LINK_H
#define BATTMGR_SSP_LINK_H

#include <stdint.h>

/* Companion status register +0x04, the pack's signal lines. */
static const uint32_t kCpnStatusPackSignals = 0x04;
static const uint32_t kPackSignal4Bit = 0x10u;
static const uint32_t kPackSignal5Bit = 0x20u;
static const uint32_t kPackRemovedBit = 0x40u; /* the extended battery is out */

/* One transaction at a time on the port; the waiting clients by their
 * priority, and those of one priority in the order they asked. */
void AcquirePackPort(void);
void ReleasePackPort(void);

/* Disables the port and sets it up for 8-bit Motorola SPI frames at 57.6 kbit/s. */
void SetupSspPort(void);

/* Reads the pack's byte at the low 8 bits of `address`; the loaded
 * data-register value (byte in bits 0-7). */
uint32_t PackReadByte(uint32_t address);

/* Writes *value at the low 8 bits of PackCursor, after a write-enable; the
 * cursor is left alone. */
void PackWriteByte(const uint8_t* value);

/* Control code 12: pins, port set-up, command 0x10, reads of 0-2, cursor 3. */
void PackCommand10Skip(void);

/* Control code 13: port set-up, command 0x10, cursor 0. */
void PackCommand10Rewind(void);

/* 1 when a suspend came since `suspendsBefore` (PackPortSuspends at the start
 * of the transaction): what came in since is whatever the wires carried, and
 * the next status query brings the controller in step first. */
int PackTransactionCut(uint32_t suspendsBefore);

/* Control code 0: the status exchange into the four status fields, and the
 * event pulses the status asks for. 0 when a suspend cut the exchange: the
 * fields and the events are then left as they were. */
int PackQueryStatus(void);

#endif
