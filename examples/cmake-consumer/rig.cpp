// A rig linked against the installed virtual handheld: it switches the
// handheld on, loads the driver, plugs the adapter in and checks that the
// driver publishes it and asks for charge, as the platform's power applet
// would read the shared page.
#include <cstdio>
#include <string_view>

#include "platform/handheld.h"
#include "platform/page_fields.h"

namespace {

uint32_t field(vh::Handheld& hh, std::string_view name) {
  auto f = vh::find_page_field(name);
  return f ? hh.page_field(f->offset, f->width) : 0xFFFFFFFFu;
}

}  // namespace

int main() {
  vh::Handheld hh;
  hh.set_load_ma(150);
  if (!hh.load_driver()) {
    std::fprintf(stderr, "rig: the driver did not load\n");
    return 1;
  }
  hh.run_for(vh::seconds(60));
  std::printf("on battery: BatteryPercent %u AcOnline %u\n", field(hh, "BatteryPercent"), field(hh, "AcOnline"));
  hh.set_external_power(true);
  hh.run_for(vh::seconds(60));
  std::printf("on the adapter: BatteryPercent %u AcOnline %u ChargerEnabled %u\n", field(hh, "BatteryPercent"),
              field(hh, "AcOnline"), field(hh, "ChargerEnabled"));
  bool ok = field(hh, "AcOnline") == 1 && field(hh, "ChargerEnabled") == 1;
  hh.unload_driver();
  if (!ok) std::fprintf(stderr, "rig: the driver did not publish the adapter and ask for charge\n");
  return ok ? 0 : 1;
}
