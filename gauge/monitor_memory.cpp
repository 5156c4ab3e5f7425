#include "gauge/monitor_memory.h"

#include "driver/os_services.h"
#include "gauge/one_wire.h"

/* Reset, Skip ROM, the command byte and the address: 1 when all went out. */
static int StartMonitorCommand(int32_t command, uint8_t address, uint8_t* ok) {
  *ok = 1;
  if (OneWireSkipRom() == 0) return 0;
  (void)OneWireTouchByte(command, ok);
  if (*ok == 0) return 0;
  (void)OneWireTouchByte(address, ok);
  return *ok != 0 ? 1 : 0;
}

int GaugeReadMemory(uint8_t address, int32_t length, uint8_t* buffer) {
  uint8_t ok;
  int32_t i;
  if (StartMonitorCommand(kMonitorReadData, address, &ok) == 0) return 0;
  for (i = 0; i < length; ++i) {
    /* The byte of a failed exchange is stored too. */
    buffer[i] = (uint8_t)OneWireTouchByte(kOneWireReadSlot, &ok);
    if (ok == 0) return 0;
  }
  return 1;
}

int GaugeWriteMemory(uint8_t address, int32_t length, const uint8_t* data) {
  uint8_t ok;
  int32_t i;
  if (StartMonitorCommand(kMonitorWriteData, address, &ok) == 0) return 0;
  for (i = 0; i < length; ++i) {
    (void)OneWireTouchByte(data[i], &ok);
    if (ok == 0) return 0;
  }
  return 1;
}

int GaugeRecallData(uint8_t address) {
  uint8_t ok;
  return StartMonitorCommand(kMonitorRecallData, address, &ok);
}

int GaugeCopyData(uint8_t address) {
  uint8_t ok = 1;
  if (OneWireSkipRom() == 0) return 0;
  (void)OneWireTouchByte(kMonitorCopyData, &ok);
  if (ok == 0) return 0;
  (void)OneWireTouchByte(address, &ok);
  /* Once the address went out the block may be programming, whatever the
   * flag says: no command reaches the monitor before it has finished. */
  Sleep(kMonitorCopyTimeMs);
  return ok != 0 ? 1 : 0;
}
