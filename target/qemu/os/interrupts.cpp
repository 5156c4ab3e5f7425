// System interrupts through the interrupt controller's mask register (ICMR,
// a 1 unmasks a source). InterruptInitialize binds a system interrupt's
// source to an event and unmasks it; when the source interrupts, the layer
// masks it and sets the event; InterruptDone unmasks it again.
//
// The board's sources as the handheld wires them: system interrupt 18 is
// GPIO 0's edge (the power button), 36 the companion chip's interrupt output,
// which reaches the processor on a GPIO above 1 (source 10). Nothing drives
// either on QEMU's board; the bindings and the mask are what can be checked.
#include "driver/os_services.h"
#include "target/qemu/os/layer.h"
#include "target/qemu/os/services.h"

namespace {

struct Binding {
  DWORD sysIntr;
  uint32_t source;
  HANDLE event;
};

Binding g_bindings[] = {
    {18, pxa::kSourceGpio0, nullptr},
    {36, pxa::kSourceGpioOther, nullptr},
};

Binding* BindingOf(DWORD sysIntr) {
  for (Binding& b : g_bindings) {
    if (b.sysIntr == sysIntr) return &b;
  }
  return nullptr;
}

void ChangeMask(uint32_t source, bool unmasked) {
  LayerAccessBegin();
  const uint32_t icmr = pxa::Read(pxa::kIntc + pxa::kIcmr);
  const uint32_t bit = 1u << source;
  pxa::Write(pxa::kIntc + pxa::kIcmr, unmasked ? (icmr | bit) : (icmr & ~bit));
  LayerAccessEnd();
}

}  // namespace

void DispatchSourceInterrupts(uint32_t pending) {
  for (Binding& b : g_bindings) {
    if (b.event != nullptr && (pending & (1u << b.source))) {
      ChangeMask(b.source, false);
      SetEvent(b.event);
    }
  }
}

extern "C" BOOL WINAPI InterruptInitialize(DWORD sysIntr, HANDLE event, LPVOID, DWORD) {
  Binding* b = BindingOf(sysIntr);
  if (b == nullptr || event == nullptr || b->event != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  b->event = event;
  ChangeMask(b->source, true);
  return TRUE;
}

extern "C" void WINAPI InterruptDone(DWORD sysIntr) {
  Binding* b = BindingOf(sysIntr);
  if (b != nullptr && b->event != nullptr) ChangeMask(b->source, true);
}

extern "C" void WINAPI InterruptDisable(DWORD sysIntr) {
  Binding* b = BindingOf(sysIntr);
  if (b == nullptr || b->event == nullptr) return;
  ChangeMask(b->source, false);
  b->event = nullptr;
}

extern "C" BOOL WINAPI SetInterruptEvent(DWORD sysIntr) {
  Binding* b = BindingOf(sysIntr);
  if (b == nullptr || b->event == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return SetEvent(b->event);
}

bool SysIntrBound(DWORD sysIntr, HANDLE* event) {
  Binding* b = BindingOf(sysIntr);
  if (b == nullptr || b->event == nullptr) return false;
  *event = b->event;
  return true;
}

bool AnInterruptCanSet(HANDLE event) {
  for (const Binding& b : g_bindings) {
    if (b.event == event) return true;
  }
  return false;
}
