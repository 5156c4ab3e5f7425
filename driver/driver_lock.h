/* A lock for the few places where client threads may meet: a word taken with
 * an interlocked exchange, waited for by sleeping. It needs no set-up, so it
 * can guard work that happens before anything else has run. */
#ifndef BATTMGR_DRIVER_LOCK_H
#define BATTMGR_DRIVER_LOCK_H

#include "driver/os_services.h"

typedef LONG volatile DriverLock; /* 0 = free */

void AcquireDriverLock(DriverLock* lock);
void ReleaseDriverLock(DriverLock* lock);

/* A lock that serves its waiters in the order they came: each takes the next
 * ticket and waits, sleeping, until its number is served. A client that keeps
 * taking it cannot overtake one that is already waiting. Zero is free. */
struct FairDriverLock {
  LONG volatile NextTicket;
  LONG volatile NowServing;
};

void AcquireFairDriverLock(FairDriverLock* lock);
void ReleaseFairDriverLock(FairDriverLock* lock);

#endif
