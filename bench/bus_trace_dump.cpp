// Prints every bus access of a scripted day (charging, a card and the option
// pack, a stretch untraced, then on the battery), one line each, as the tests
// see them: two builds that print the same lines drive the hardware alike.
#include <cstdio>
#include "platform/handheld.h"
using namespace vh;
int main() {
  Handheld hh;
  hh.bus().set_tracing(true);
  hh.set_battery_soc(20, true);
  hh.set_load_ma(180);
  hh.load_driver();
  FILE* f = stdout;
  auto flush = [&] {
    for (const BusAccess& a : hh.bus().trace())
      std::fprintf(f, "%lld %d %d %u %08x %08x %08x %s\n", (long long)a.t, a.thread, a.write, a.width, a.address,
                   a.kernel_va, a.value, a.device.c_str());
    hh.bus().clear_trace();
    for (const BusAccess& a : hh.bus().stray_accesses())
      std::fprintf(f, "STRAY %lld %d %d %u %08x %08x %08x\n", (long long)a.t, a.thread, a.write, a.width, a.address, a.kernel_va, a.value);
    hh.bus().clear_stray_accesses();
  };
  hh.set_external_power(true);
  for (int i = 0; i < 30; ++i) { hh.run_for(seconds(60)); flush(); }
  hh.insert_card();
  hh.set_pack_type(3);
  hh.set_pack_power(true);
  for (int i = 0; i < 30; ++i) { hh.run_for(seconds(60)); flush(); }
  hh.set_external_power(false);
  hh.remove_card();
  hh.set_pack_power(false);
  hh.bus().set_tracing(false);
  hh.run_for(seconds(3600));
  hh.bus().set_tracing(true);
  for (int i = 0; i < 30; ++i) { hh.run_for(seconds(60)); flush(); }
  hh.unload_driver();
  flush();
}
