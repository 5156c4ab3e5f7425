/*
 * Adds field offsets to a base: the accessors use g_Driver.Page, which must be mapped before they
 * are called, while KernelPageAddress only computes an address from a fixed base.
 */
#include "driver/battery_page.h"

#include "driver/driver_state.h"
#include "driver/registers.h"

uint8_t PageReadByte(uint32_t offset) { return HwRead8(g_Driver.Page + offset); }

void PageWriteByte(uint32_t offset, uint8_t value) { HwWrite8(g_Driver.Page + offset, value); }

int32_t PageReadInt32(uint32_t offset) { return (int32_t)HwReadLe32(g_Driver.Page + offset); }

void PageWriteInt32(uint32_t offset, int32_t value) {
  HwWriteLe32(g_Driver.Page + offset, (uint32_t)value);
}

HwAddr KernelPageAddress(uint32_t offset) { return kSharedPageKernelVa + offset; }
