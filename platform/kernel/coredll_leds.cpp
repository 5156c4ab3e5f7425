// The notification-LED service, as COREDLL offers it. Only the settings
// record (NLED_SETTINGS_INFO_ID) is supported; before API set 16 is ready the
// service is not there and every call fails.
#include "driver/os_services.h"
#include "platform/kernel/kernel.h"

using vh::Kernel;

extern "C" {

BOOL NLedSetDevice(UINT infoId, void* info) {
  Kernel& k = vh::enter_service("NLedSetDevice");
  if (!k.api_sets.is_ready(16, k.now())) {
    k.last_error() = ERROR_NOT_SUPPORTED;
    return FALSE;
  }
  if (infoId != NLED_SETTINGS_INFO_ID || info == nullptr) {
    k.last_error() = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  const auto* s = static_cast<const NLED_SETTINGS_INFO*>(info);
  vh::NotificationLeds::Timing timing{static_cast<int32_t>(s->TotalCycleTime), static_cast<int32_t>(s->OnTime),
                                      static_cast<int32_t>(s->OffTime), s->MetaCycleOn, s->MetaCycleOff};
  if (!k.leds.set(k.now(), s->LedNum, s->OffOnBlink, timing)) {
    k.last_error() = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
