/* EventFlags, byte 0x3D3 of the shared page: the work requests and refresh
 * state that the monitor thread, the power handlers, SetSDMMCPower and other
 * components of the platform share. Every change the driver makes to it is one
 * byte read-modify-write made here, so that no writer inside the driver loses
 * another's bits.
 *
 * How the updates are kept apart, and the one place where they are not:
 *  - Threads (the monitor thread, client threads such as callers of
 *    SetSDMMCPower) take EventFlagsLock around the read and the write. The
 *    handheld's kernel time-slices threads of equal priority and lets a thread
 *    of higher priority pre-empt at any instruction, so without it a client
 *    switched out between its read and its write would put back a stale byte
 *    over a bit the monitor thread had changed meanwhile. No helper blocks
 *    while it holds the lock, so the lock is held only for the two accesses.
 *  - The power handlers take no lock: they may not wait, and they only call
 *    PulseEvent and SetInterruptEvent. On the handheld a thread of higher
 *    priority can stop the monitor thread (or a client) between its read and
 *    its write and then suspend the system; the handlers run while the thread
 *    stands there, and when it goes on after the resume it writes back the
 *    byte it read before the suspend, without the bits the handlers set (the
 *    suspended-in-refresh mark, the resume's requests to check the card,
 *    refresh and announce the pack). So the handlers also note what they set,
 *    and a thread's update that a handler landed inside sets those bits again
 *    before it ends.
 *  - Other components of the platform write the byte from outside the driver;
 *    the driver cannot order those, so it reads each bit afresh when it uses
 *    it and never writes back a byte it read earlier.
 */
#ifndef BATTMGR_EVENT_FLAGS_H
#define BATTMGR_EVENT_FLAGS_H

#include <stdint.h>

#include "driver/hw_access.h"

/* Thread side, through the Page window. */
uint8_t ReadEventFlags(void);
int EventFlagsAnySet(uint8_t bits); /* nonzero when any of `bits` is set now */
void StoreEventFlags(uint8_t value); /* a store of the whole byte */
void SetEventFlagBits(uint8_t bits);
void ClearEventFlagBits(uint8_t bits);

/* Thread side, for callers that reach the byte at its kernel address rather
 * than through the window (SetSDMMCPower: KernelPageAddress(kPageEventFlags)). */
void SetEventFlagBitsAt(HwAddr flagsByte, uint8_t bits);
void ClearEventFlagBitsAt(HwAddr flagsByte, uint8_t bits);

/* Power handlers only (suspend and resume context): no lock, see above. */
void PowerHandlerSetEventFlagBits(uint8_t bits);

#endif
