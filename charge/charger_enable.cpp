/* Placeholder home of DriveChargerEnable, written by the gauge because its
 * poll switches the charger off after long gauge failure; the charge logic
 * owns it and may move it next to its LED code. The behaviour is complete. */
#include "charge/charger_enable.h"

#include "driver/driver_state.h"
#include "driver/registers.h"

/* GPIO 65 is bit 1 of the third bank. */
static const uint32_t kChargerEnableBit = 0x2u;

int DriveChargerEnable(void) {
  if (g_Driver.ChargeEnable == 1) {
    HwSetBits32(g_Driver.GpioRegs + kGpioGpsr2, kChargerEnableBit);
  } else {
    HwSetBits32(g_Driver.GpioRegs + kGpioGpcr2, kChargerEnableBit);
  }
  return 0;
}
