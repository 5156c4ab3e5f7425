// Key injection, as COREDLL offers it. Every event reaches the keyboard input
// as given (a hook would see its scan code and extra information); the
// power-off key going down asks the power manager to suspend the system;
// other keys have no consumer here.
#include "driver/os_services.h"
#include "platform/kernel/kernel.h"

namespace {
constexpr DWORD kKeyUp = 0x0002;  // KEYEVENTF_KEYUP
}

extern "C" {

void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, DWORD extraInfo) {
  vh::Kernel& k = vh::enter_service("keybd_event");
  k.keyboard.inject({k.now(), virtualKey, scanCode, flags, extraInfo});
  if (virtualKey == VK_OFF && (flags & kKeyUp) == 0) k.power.request_suspend();
}

}  // extern "C"
