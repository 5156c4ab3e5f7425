#include "driver/driver_lock.h"

void AcquireDriverLock(DriverLock* lock) {
  while (InterlockedCompareExchange(lock, 1, 0) != 0) {
    Sleep(1);
  }
}

void ReleaseDriverLock(DriverLock* lock) { InterlockedExchange(lock, 0); }
