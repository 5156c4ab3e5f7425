#include "driver/pin_setup.h"

#include "driver/driver_state.h"
#include "driver/registers.h"

void ConfigureCompanionGpio(void) {
  HwAddr cpn = g_Driver.CpnGpioRegs2;
  HwClearBits32(cpn + kCpnGpio04, 0x3u);
  HwSetBits32(cpn + kCpnGpio04, 0x2u); /* the two-bit field ends at 2 */
  HwClearBits32(cpn + kCpnGpio10, 0xFFF00000u);
  HwSetBits32(cpn + kCpnGpio4C, 0xFu);
  HwClearBits32(cpn + kCpnGpio68, 0xFFFF0000u);
  HwSetBits32(cpn + kCpnGpio68, 0x000F0000u);
  HwSetBits32(cpn + kCpnGpio70, 0x100u);
}

/* GPIO 23 clock, 24 frame, 25 transmit (function 2, outputs); 26 receive and
 * 27 external clock (function 1, inputs). */
static const uint32_t kSspOutputPins = 0x03800000u; /* GPIO 23-25 */
static const uint32_t kSspInputPins = 0x0C000000u;  /* GPIO 26-27 */
static const uint32_t kSspPinFunctions = 0x005A8000u;
static const uint32_t kCpnLine17 = 0x00020000u;
static const uint32_t kCpnLine18 = 0x00040000u;
static const uint32_t kCpnGpio04SspValue = 0x5Au;

void ConfigureSspPins(void) {
  HwAddr gpio = g_Driver.GpioRegs;
  HwWritePinBits32(gpio + kGpioGpcr0, kSspInputPins);
  HwWritePinBits32(gpio + kGpioGpsr0, kSspOutputPins);
  HwSetBits32(gpio + kGpioGpdr0, kSspOutputPins);
  HwClearBits32(gpio + kGpioGpdr0, kSspInputPins);
  HwSetBits32(gpio + kGpioGafr0U, kSspPinFunctions);
  HwWrite32(kCpnGpioKernelVa + kCpnGpio04, kCpnGpio04SspValue);
  HwSetBits32(kCpnGpioKernelVa + kCpnGpioData, kCpnLine17);
  HwClearBits32(kCpnGpioKernelVa + kCpnGpioData, kCpnLine18);
}
