/* Every register and shared-page access of the driver goes through here.
 *
 * An address is 32 bits, as on the handheld: either a place in one of the
 * driver's register windows or a fixed kernel virtual address. On the handheld
 * each access is a volatile load or store; on the host it is a call into the
 * virtual handheld's bus, which decodes it and may record it.
 *
 * A change of some bits is always a real read followed by a real write, so
 * that whoever watches the bus sees both; the GPIO set and clear registers,
 * which are written only, are the exception (HwWritePinBits32). */
#ifndef BATTMGR_HW_ACCESS_H
#define BATTMGR_HW_ACCESS_H

#include <stdint.h>

typedef uint32_t HwAddr;

#ifdef BATTMGR_HOST

#ifdef __cplusplus
extern "C" {
#endif
uint32_t HwRead32(HwAddr address);
void HwWrite32(HwAddr address, uint32_t value);
uint8_t HwRead8(HwAddr address);
void HwWrite8(HwAddr address, uint8_t value);
#ifdef __cplusplus
}
#endif

#else

static inline uint32_t HwRead32(HwAddr address) {
  return *(volatile uint32_t*)(uintptr_t)address;
}
static inline void HwWrite32(HwAddr address, uint32_t value) {
  *(volatile uint32_t*)(uintptr_t)address = value;
}
static inline uint8_t HwRead8(HwAddr address) {
  return *(volatile uint8_t*)(uintptr_t)address;
}
static inline void HwWrite8(HwAddr address, uint8_t value) {
  *(volatile uint8_t*)(uintptr_t)address = value;
}

#endif

static inline void HwSetBits32(HwAddr address, uint32_t bits) {
  HwWrite32(address, HwRead32(address) | bits);
}

static inline void HwClearBits32(HwAddr address, uint32_t bits) {
  HwWrite32(address, HwRead32(address) & ~bits);
}

/* The GPIO block's output-set and output-clear registers (GPSR, GPCR) are
 * write-only: a 1 changes that pin's output latch, a 0 changes nothing. What
 * they read is left open by the processor's manual, so pins are changed
 * there by one store of just their bits, never by a read-modify-write. */
static inline void HwWritePinBits32(HwAddr setOrClearRegister, uint32_t pins) {
  HwWrite32(setOrClearRegister, pins);
}

/* Shared-page fields are packed and little-endian; a 32-bit field is four byte
 * accesses, lowest byte first, whatever its alignment. */
static inline uint32_t HwReadLe32(HwAddr address) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    value |= (uint32_t)HwRead8(address + i) << (8 * i);
  }
  return value;
}

static inline void HwWriteLe32(HwAddr address, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) {
    HwWrite8(address + i, (uint8_t)(value >> (8 * i)));
  }
}

#endif
