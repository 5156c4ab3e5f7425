#include "gauge/one_wire.h"

#include "driver/battery_page.h"
#include "driver/driver_state.h"
#include "driver/os_services.h"

/* The master's line is never used as an interrupt: after every reset and every
 * byte its enables go to 0 and the line is acknowledged in the companion block,
 * where +0x10 is read back once to let the write land. */
static void AcknowledgeOneWireLine(void) {
  HwWrite32(g_Driver.CpnIntRegs + kCpnIntAck, kCpnIntOneWireBit);
  HwWrite32(g_Driver.CpnIntRegs + kCpnIntAck2, kCpnIntOneWireBit);
  (void)HwRead32(g_Driver.CpnIntRegs + kCpnIntAck2);
}

int OneWireReset(void) {
  uint32_t status;
  int32_t polls = 0;

  HwWrite32(kOneWireCommand, kOneWireCmdReset);
  for (;;) {
    status = HwRead32(kOneWireInterrupt);
    ++polls;
    if ((status & kOneWirePresenceDone) != 0) break;
    Sleep(1);
    if (polls >= kOneWirePollLimit) break;
  }
  HwWrite32(kOneWireInterruptEnable, 0);
  (void)HwRead32(kOneWireData);
  HwWrite32(kOneWireInterrupt, status & kOneWirePresenceDone);
  AcknowledgeOneWireLine();
  Sleep(1);
  /* The presence bit means something only once the sequence has finished: a
   * reset that never finished found no slave. */
  if ((status & kOneWirePresenceDone) == 0) return 0;
  return (status & kOneWireNoPresence) == 0 ? 1 : 0;
}

int8_t OneWireTouchByte(int32_t value, uint8_t* ok) {
  uint32_t status;
  int32_t polls = 0;
  int8_t received;

  HwWrite32(kOneWireData, (uint32_t)(int32_t)(int8_t)value);
  for (;;) {
    status = HwRead32(kOneWireInterrupt);
    ++polls;
    if ((status & kOneWireReceiveFull) != 0) break;
    if (polls >= kOneWirePollLimit) {
      *ok = 0;
      g_Driver.OneWireRecoveryPending = 1;
      return 0;
    }
    Sleep(1);
  }
  HwWrite32(kOneWireInterruptEnable, 0);
  received = (int8_t)(uint8_t)HwRead32(kOneWireData);
  HwWrite32(kOneWireInterrupt, status & kOneWireReceiveFull);
  AcknowledgeOneWireLine();
  Sleep(1);
  /* A suspend that came during this refresh makes every exchange untrusted,
   * although its byte was received. */
  *ok = (PageReadByte(kPageEventFlags) & kEventSuspendedInRefresh) != 0 ? 0 : 1;
  if (*ok == 0) g_Driver.OneWireRecoveryPending = 1;
  return received;
}

int OneWireSkipRom(void) {
  uint8_t ok = 1;
  if (OneWireReset() == 0) return 0;
  (void)OneWireTouchByte(kOneWireSkipRomCommand, &ok);
  return ok != 0 ? 1 : 0;
}
