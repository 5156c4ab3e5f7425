#include "sdslot/sd_activation.h"

/* Placeholders until the SD/MMC slot's work exists. */
int SdCardPresent(void) { return 0; }
HANDLE ActivateSdDriver(void) { return 0; }
int DeactivateSdDriver(HANDLE device) {
  (void)device;
  return 0;
}
void StopSdController(void) {}
