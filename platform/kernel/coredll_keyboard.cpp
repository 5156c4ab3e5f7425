// Key injection, as COREDLL offers it. The power-off key going down asks the
// power manager to suspend the system; other keys have no consumer here.
#include "driver/os_services.h"
#include "platform/kernel/kernel.h"

namespace {
constexpr DWORD kKeyUp = 0x0002;  // KEYEVENTF_KEYUP
}

extern "C" {

void keybd_event(BYTE virtualKey, BYTE, DWORD flags, DWORD) {
  vh::Kernel& k = vh::enter_service("keybd_event");
  if (virtualKey == VK_OFF && (flags & kKeyUp) == 0) k.power.request_suspend();
}

}  // extern "C"
