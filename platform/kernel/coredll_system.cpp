// Interrupts, the driver's address space and API sets, as COREDLL offers them.
#include "driver/os_services.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/wide_text.h"

using vh::Kernel;

extern "C" {

BOOL InterruptInitialize(DWORD sysIntr, HANDLE event, LPVOID data, DWORD size) {
  Kernel& k = vh::enter_service("InterruptInitialize");
  // The injected failure is asked first, so a call with bad arguments still counts down a
  // fail_nth. It leaves the last error unset.
  if (k.faults.should_fail(vh::Service::InterruptInitialize)) return FALSE;
  if (size != 0 && data == nullptr) {
    k.last_error() = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  // This is also FALSE when the interrupt is already bound or the handle names no event.
  return k.interrupts.initialize(sysIntr, vh::from_handle(event), data, size);
}

void InterruptDone(DWORD sysIntr) { vh::enter_service("InterruptDone").interrupts.done(sysIntr); }

void InterruptDisable(DWORD sysIntr) { vh::enter_service("InterruptDisable").interrupts.disable(sysIntr); }

// FALSE when no event is bound to the interrupt; the attempt is counted all the same.
BOOL SetInterruptEvent(DWORD sysIntr) { return vh::enter_service("SetInterruptEvent").interrupts.set_event(sysIntr); }

LPVOID VirtualAlloc(LPVOID address, DWORD size, DWORD allocationType, DWORD) {
  // Only a reservation at an address of the system's choosing is served. Other requests return
  // before the service is entered.
  if (address != nullptr || allocationType != MEM_RESERVE) return nullptr;  // all the driver needs
  return reinterpret_cast<LPVOID>(static_cast<uintptr_t>(vh::enter_service("VirtualAlloc").vm.reserve(size)));
}

BOOL VirtualCopy(LPVOID destination, LPVOID source, DWORD size, DWORD protect) {
  // Both addresses are handled as 32-bit numbers, so on a 64-bit host the upper half of the
  // pointer is dropped.
  auto dest = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(destination));
  auto src = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source));
  Kernel& k = vh::enter_service("VirtualCopy");
  // The protection is tested ahead of bind because this refusal has to set the last error. The
  // bind call that follows is made for its record, and its result is ignored.
  if (!vh::VirtualMemory::valid_protection(protect)) {
    k.last_error() = ERROR_INVALID_PARAMETER;
    k.vm.bind(dest, src, size, protect);  // recorded, refused
    return FALSE;
  }
  return k.vm.bind(dest, src, size, protect);
}

BOOL VirtualFree(LPVOID address, DWORD size, DWORD freeType) {
  // A release gives back a whole reservation, so its size must be 0.
  if (freeType != MEM_RELEASE || size != 0) return FALSE;
  return vh::enter_service("VirtualFree").vm.release(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
}

BOOL IsAPIReady(DWORD apiSet) {
  Kernel& k = vh::enter_service("IsAPIReady");
  // Readiness depends on device time, so the same API set can be refused now and ready later.
  return k.api_sets.is_ready(apiSet, k.now());
}

}  // extern "C"
