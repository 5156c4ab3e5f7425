#include "driver/event_flags.h"

#include "driver/battery_page.h"
#include "driver/driver_state.h"

static HwAddr WindowFlagsByte(void) { return g_Driver.Page + kPageEventFlags; }

static void UpdateFlagsByte(HwAddr flagsByte, uint8_t set, uint8_t clear) {
  uint8_t value = HwRead8(flagsByte);
  HwWrite8(flagsByte, (uint8_t)((value | set) & (uint8_t)~clear));
}

/* A thread's update, under the lock. A power handler that lands between its
 * read and its write has set its bits in the byte read too early: the write
 * puts back a byte without them. The update then ends only when no handler
 * has set bits since it began, putting back what they set; it is as if the
 * handlers had come after it. The handlers only ever set bits (requests and
 * the suspended-in-refresh mark), so putting them back is always right. */
static void UpdateKeepingHandlerBits(HwAddr flagsByte, uint8_t set, uint8_t clear, int store) {
  uint32_t sets;
  g_Driver.PowerHandlerFlagBits = 0;
  sets = g_Driver.PowerHandlerFlagSets;
  if (store) HwWrite8(flagsByte, set);
  else UpdateFlagsByte(flagsByte, set, clear);
  while (g_Driver.PowerHandlerFlagSets != sets) {
    uint8_t lost = (uint8_t)g_Driver.PowerHandlerFlagBits;
    g_Driver.PowerHandlerFlagBits = 0;
    sets = g_Driver.PowerHandlerFlagSets;
    UpdateFlagsByte(flagsByte, lost, 0);
  }
}

static void LockedUpdate(HwAddr flagsByte, uint8_t set, uint8_t clear) {
  AcquireDriverLock(&g_Driver.EventFlagsLock);
  UpdateKeepingHandlerBits(flagsByte, set, clear, 0);
  ReleaseDriverLock(&g_Driver.EventFlagsLock);
}

uint8_t ReadEventFlags(void) { return HwRead8(WindowFlagsByte()); }

int EventFlagsAnySet(uint8_t bits) { return (ReadEventFlags() & bits) != 0; }

void StoreEventFlags(uint8_t value) {
  AcquireDriverLock(&g_Driver.EventFlagsLock);
  UpdateKeepingHandlerBits(WindowFlagsByte(), value, 0, 1);
  ReleaseDriverLock(&g_Driver.EventFlagsLock);
}

void SetEventFlagBits(uint8_t bits) { LockedUpdate(WindowFlagsByte(), bits, 0); }

void ClearEventFlagBits(uint8_t bits) { LockedUpdate(WindowFlagsByte(), 0, bits); }

void SetEventFlagBitsAt(HwAddr flagsByte, uint8_t bits) { LockedUpdate(flagsByte, bits, 0); }

void ClearEventFlagBitsAt(HwAddr flagsByte, uint8_t bits) { LockedUpdate(flagsByte, 0, bits); }

/* Nothing of the driver runs while a handler does, so its own update is whole;
 * it leaves a note for a thread it may have stopped inside one. */
void PowerHandlerSetEventFlagBits(uint8_t bits) {
  g_Driver.PowerHandlerFlagBits = g_Driver.PowerHandlerFlagBits | bits;
  g_Driver.PowerHandlerFlagSets = g_Driver.PowerHandlerFlagSets + 1;
  UpdateFlagsByte(WindowFlagsByte(), bits, 0);
}
