/*
 * Two sleeping locks built on interlocked operations; neither records its owner, so a thread that
 * takes one twice waits forever.
 */
#include "driver/driver_lock.h"

void AcquireDriverLock(DriverLock* lock) {
  while (InterlockedCompareExchange(lock, 1, 0) != 0) {
    Sleep(1);
  }
}

void ReleaseDriverLock(DriverLock* lock) { InterlockedExchange(lock, 0); }

/* The ticket numbers wrap at 32 bits, as the comparison for equality allows. */
static LONG NextNumber(LONG n) { return (LONG)((uint32_t)n + 1u); }

void AcquireFairDriverLock(FairDriverLock* lock) {
  LONG ticket;
  do {
    ticket = lock->NextTicket;
  } while (InterlockedCompareExchange(&lock->NextTicket, NextNumber(ticket), ticket) != ticket);
  while (lock->NowServing != ticket) {
    Sleep(1);
  }
}

void ReleaseFairDriverLock(FairDriverLock* lock) {
  // Only the holder may call this, so NowServing cannot move between read and write: after ticket
  // 4, ticket 5 enters.
  InterlockedExchange(&lock->NowServing, NextNumber(lock->NowServing));
}
