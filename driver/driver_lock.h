/* A lock for the few places where client threads may meet: a word taken with
 * an interlocked exchange, waited for by sleeping. It needs no set-up, so it
 * can guard work that happens before anything else has run. */
#ifndef BATTMGR_DRIVER_LOCK_H
#define BATTMGR_DRIVER_LOCK_H

#include "driver/os_services.h"

typedef LONG volatile DriverLock; /* 0 = free */

void AcquireDriverLock(DriverLock* lock);
void ReleaseDriverLock(DriverLock* lock);

/* A lock that serves its waiters by their threads' priority, and waiters of
 * one priority in the order they came. Each waiter takes the next ticket of
 * its priority level (0-7) and waits, sleeping, until it is the first of its
 * level, no level above has a waiter, and the lock is free. A client that
 * keeps taking the lock cannot overtake one of its own level that is already
 * waiting; a waiter of higher priority is never queued behind one of lower
 * priority, which a thread of middle priority could keep from running. All
 * zero is free. */
#define DRIVER_LOCK_LEVELS 8

struct FairDriverLock {
  LONG volatile Held;
  LONG volatile NextTicket[DRIVER_LOCK_LEVELS];
  LONG volatile NowServing[DRIVER_LOCK_LEVELS];
};

void AcquireFairDriverLock(FairDriverLock* lock);
void ReleaseFairDriverLock(FairDriverLock* lock);

#endif
