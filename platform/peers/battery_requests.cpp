#include "platform/peers/battery_requests.h"

#include "driver/os_services.h"
#include "platform/page_fields.h"

namespace vh::peers {

void ask_battery_monitor(Handheld& hh, uint8_t request_bits) {
  const uint32_t flags = find_page_field("EventFlags")->offset;
  hh.set_page_field(flags, 1, hh.page_byte(flags) | request_bits);
  HANDLE battint = CreateEventW(nullptr, FALSE, FALSE, L"BATTINT");
  SetEvent(battint);
  CloseHandle(battint);
}

void announce_pack_event(Handheld& hh, uint8_t code) {
  hh.set_page_field(find_page_field("PackEventCode")->offset, 1, code);
  ask_battery_monitor(hh, kRequestPackEvent);
}

}  // namespace vh::peers
