/* The lines and inputs of the charge logic, named once.
 *
 * Processor GPIO n is bit n % 32 of bank n / 32; a line is driven high by
 * writing its bit to the bank's output-set register and low by writing it to
 * the output-clear register. */
#ifndef BATTMGR_CHARGE_LINES_H
#define BATTMGR_CHARGE_LINES_H

#include <stdint.h>

#include "driver/driver_state.h"
#include "driver/registers.h"

/* Bank 1: the pack-supply line routes the option pack's power to the system. */
static const uint32_t kPackSupplyBit = 1u << 27; /* GPIO 59 */

/* Bank 2: the charger's enable and its charge-path (current select) lines. */
static const uint32_t kChargerEnableBit = 1u << 1; /* GPIO 65 */
static const uint32_t kChargePath68Bit = 1u << 4;  /* GPIO 68 */
static const uint32_t kChargePath73Bit = 1u << 9;  /* GPIO 73 */
static const uint32_t kChargePath77Bit = 1u << 13; /* GPIO 77 */

/* Companion GPIO data register (0x08): inputs the board drives. */
static const uint32_t kAcPresentBit = 1u << 15;   /* external power present */
static const uint32_t kChargerBusyBit = 1u << 13; /* the charger is still charging */

/* Processor interrupt controller: mask register, 1 = source enabled. */
static const uint32_t kIntcMask = 0x04;
static const uint32_t kIntcGpio0EdgeBit = 1u << 8;
/* Edge-status register 0: GPIO 0's latched edge, write 1 to clear. */
static const uint32_t kGpio0EdgeBit = 1u << 0;

static inline void DrivePackSupply(int high) {
  HwWritePinBits32(g_Driver.GpioRegs + (high ? kGpioGpsr1 : kGpioGpcr1), kPackSupplyBit);
}

/* One line of bank 2 (GPIO 64-84). */
static inline void DriveBank2Line(uint32_t bit, int high) {
  HwWritePinBits32(g_Driver.GpioRegs + (high ? kGpioGpsr2 : kGpioGpcr2), bit);
}

/* Whether a line of bank 2 stands high now. */
static inline int Bank2LineHigh(uint32_t bit) {
  return (HwRead32(g_Driver.GpioRegs + kGpioGplr2) & bit) != 0;
}

/* The companion GPIO data register at its kernel address. */
static inline uint32_t ReadCompanionInputs(void) {
  return HwRead32(kCpnGpioKernelVa + kCpnGpioData);
}

#endif
