// The notification-LED service, as COREDLL offers it. Not yet provided: every
// setting is refused.
#include "driver/os_services.h"

extern "C" {

BOOL NLedSetDevice(UINT, void*) { return FALSE; }

}  // extern "C"
