// The monitor thread activates the block driver from the slot's key alone:
// the device manager hands the driver no client information (0), whether
// the load follows a card's arrival or the slot's power coming back.
#include <gtest/gtest.h>

#include "driver/battmgr.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

using BlockDriverClientInfoTest = HandheldTest;

TEST_F(BlockDriverClientInfoTest, EveryLoadOfTheMonitorThreadPassesNoClientInfo) {
  struct Case {
    const char* what;
    void (*bring_load)(Handheld&);
  };
  const Case cases[] = {
      {"card inserted", [](Handheld& h) { h.insert_card(); }},
      {"power back on", [](Handheld& h) {
         h.call([] { return SetSDMMCPower(0); });
         h.call([] { return SetSDMMCPower(1); });
       }},
  };
  LoadDriver();
  hh->run_to(config.api17_ready + seconds(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t loads = hh->sd_driver_loads();
    c.bring_load(*hh);
    ASSERT_TRUE(hh->run_until([&] { return hh->sd_driver_loads() == loads + 1 && hh->sd_driver_loaded(); },
                              seconds(5)));
    const auto& loaded = hh->kernel().devices.loaded();
    ASSERT_EQ(1u, loaded.size());
    EXPECT_EQ(0u, loaded.begin()->second.client_info);
  }
}

}  // namespace
}  // namespace vh::test
