#include "driver/event_flags.h"

#include "driver/battery_page.h"
#include "driver/driver_state.h"

static HwAddr WindowFlagsByte(void) { return g_Driver.Page + kPageEventFlags; }

static void UpdateFlagsByte(HwAddr flagsByte, uint8_t set, uint8_t clear) {
  uint8_t value = HwRead8(flagsByte);
  HwWrite8(flagsByte, (uint8_t)((value | set) & (uint8_t)~clear));
}

static void LockedUpdate(HwAddr flagsByte, uint8_t set, uint8_t clear) {
  AcquireDriverLock(&g_Driver.EventFlagsLock);
  UpdateFlagsByte(flagsByte, set, clear);
  ReleaseDriverLock(&g_Driver.EventFlagsLock);
}

uint8_t ReadEventFlags(void) { return HwRead8(WindowFlagsByte()); }

int EventFlagsAnySet(uint8_t bits) { return (ReadEventFlags() & bits) != 0; }

void StoreEventFlags(uint8_t value) {
  AcquireDriverLock(&g_Driver.EventFlagsLock);
  HwWrite8(WindowFlagsByte(), value);
  ReleaseDriverLock(&g_Driver.EventFlagsLock);
}

void SetEventFlagBits(uint8_t bits) { LockedUpdate(WindowFlagsByte(), bits, 0); }

void ClearEventFlagBits(uint8_t bits) { LockedUpdate(WindowFlagsByte(), 0, bits); }

void SetEventFlagBitsAt(HwAddr flagsByte, uint8_t bits) { LockedUpdate(flagsByte, bits, 0); }

void ClearEventFlagBitsAt(HwAddr flagsByte, uint8_t bits) { LockedUpdate(flagsByte, 0, bits); }

void PowerHandlerSetEventFlagBits(uint8_t bits) { UpdateFlagsByte(WindowFlagsByte(), bits, 0); }
