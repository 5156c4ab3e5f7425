#include "target/qemu/sequences/bus_sequence.h"

#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "driver/pin_setup.h"
#include "driver/register_windows.h"
#include "optionpack/ssp_link.h"

void RunPackSequence() {
  MapAllWindows();
  ConfigureSspPins();
  SetupSspPort();
  (void)PackReadByte(0x05);
  g_Driver.PackCursor = 0x10;
  const uint8_t value = 0x5A;
  PackWriteByte(&value);
  PackCommand10Skip();
  PackCommand10Rewind();
  PackQueryStatus();
}

void RunInitSequence() {
  (void)SPI_Init(0);
  SetSDMMCPower(1);
  SetSDMMCPower(0);
}
