// Key injection, as COREDLL offers it. Not yet provided: keys are ignored.
#include "driver/os_services.h"

extern "C" {

void keybd_event(BYTE, BYTE, DWORD, DWORD) {}

}  // extern "C"
