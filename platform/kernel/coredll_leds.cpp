// The notification-LED service, as COREDLL offers it. Settings are made
// with the settings record (NLED_SETTINGS_INFO_ID) and read back with it or
// with the count record; before API set 16 is ready the service is not there
// and every call fails.
#include "driver/os_services.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/nled_query.h"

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

BOOL NLedGetDeviceInfo(UINT infoId, void* info) {
  Kernel& k = vh::enter_service("NLedGetDeviceInfo");
  if (!k.api_sets.is_ready(16, k.now())) {
    k.last_error() = ERROR_NOT_SUPPORTED;
    return FALSE;
  }
  if (info == nullptr) {
    k.last_error() = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (infoId == NLED_COUNT_INFO_ID) {
    static_cast<NLED_COUNT_INFO*>(info)->cLeds = vh::NotificationLeds::kLedCount;
    return TRUE;
  }
  auto* s = static_cast<NLED_SETTINGS_INFO*>(info);
  if (infoId != NLED_SETTINGS_INFO_ID || s->LedNum >= vh::NotificationLeds::kLedCount) {
    k.last_error() = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  // An LED nobody has set yet is off.
  const vh::NotificationLeds::State st = k.leds.state(s->LedNum);
  using Mode = vh::NotificationLeds::Mode;
  s->OffOnBlink = st.mode == Mode::On ? 1 : st.mode == Mode::Blink ? 2 : 0;
  s->TotalCycleTime = st.total_cycle_us;
  s->OnTime = st.on_time_us;
  s->OffTime = st.off_time_us;
  s->MetaCycleOn = st.meta_cycle_on;
  s->MetaCycleOff = st.meta_cycle_off;
  return TRUE;
}

}  // extern "C"
