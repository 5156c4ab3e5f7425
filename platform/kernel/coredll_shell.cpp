// The notification LEDs and key injection, as COREDLL offers them. Not yet
// provided: LEDs refuse every setting and keys are ignored.
#include "driver/os_services.h"

extern "C" {

BOOL NLedSetDevice(UINT, void*) { return FALSE; }

void keybd_event(BYTE, BYTE, DWORD, DWORD) {}

}  // extern "C"
