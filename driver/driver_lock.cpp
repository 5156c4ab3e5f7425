#include "driver/driver_lock.h"

void AcquireDriverLock(DriverLock* lock) {
  while (InterlockedCompareExchange(lock, 1, 0) != 0) {
    Sleep(1);
  }
}

void ReleaseDriverLock(DriverLock* lock) { InterlockedExchange(lock, 0); }

/* The ticket numbers wrap at 32 bits, as the comparisons for equality allow. */
static LONG NextNumber(LONG n) { return (LONG)((uint32_t)n + 1u); }

/* The caller's level on the lock's 0-7 scale. A priority below the scale is
 * a real-time caller, at a level that outranks the whole scale
 * (GetThreadPriority reads it as less than 0): it ranks highest. One above
 * the scale (the failure value, which the calling thread's pseudo-handle
 * never gives) counts as the lowest. */
static int32_t CallerLevel(void) {
  int priority = GetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE);
  if (priority < 0) return 0;
  if (priority >= DRIVER_LOCK_LEVELS) return DRIVER_LOCK_LEVELS - 1;
  return priority;
}

static LONG TakeTicket(LONG volatile* next) {
  LONG ticket;
  do {
    ticket = *next;
  } while (InterlockedCompareExchange(next, NextNumber(ticket), ticket) != ticket);
  return ticket;
}

static int WaiterAbove(const FairDriverLock* lock, int32_t level) {
  int32_t above;
  for (above = 0; above < level; ++above) {
    if (lock->NextTicket[above] != lock->NowServing[above]) return 1;
  }
  return 0;
}

void AcquireFairDriverLock(FairDriverLock* lock) {
  int32_t level = CallerLevel();
  LONG ticket = TakeTicket(&lock->NextTicket[level]);
  while (lock->NowServing[level] != ticket || WaiterAbove(lock, level) ||
         InterlockedCompareExchange(&lock->Held, 1, 0) != 0) {
    Sleep(1);
  }
  /* Holding the lock, the caller leaves its level's queue. */
  InterlockedExchange(&lock->NowServing[level], NextNumber(ticket));
}

void ReleaseFairDriverLock(FairDriverLock* lock) { InterlockedExchange(&lock->Held, 0); }
