// The significant bits of the monitor's voltage register reach the page:
// readings that step through the low byte's bits in use are published in the
// same order.
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

using RegisterResolutionTest = HandheldTest;

constexpr uint8_t kVoltageMsb = 0x0C;

TEST_F(RegisterResolutionTest, EachLowBitOfTheVoltageMovesThePage) {
  const struct {
    const char* name;
    uint8_t msb;
    int shift;       // the register's value sits above this many unused bits
    int32_t base;    // a reading in register units
    int stride;      // units per step: at least one page unit per step
    int steps;       // through every low-byte bit in use
    uint32_t page;
  } registers[] = {
      {"Voltage", kVoltageMsb, 5, 776, 1, 8, kPageBatteryVoltage},   // 4.88 mV a unit
  };
  LoadDriver();
  hh->run_for(seconds(1));
  for (const auto& r : registers) {
    SCOPED_TRACE(r.name);
    int32_t previous = 0;
    for (int k = 0; k < r.steps; ++k) {
      SCOPED_TRACE(k);
      hh->battery_monitor().hold_register(r.msb, static_cast<uint16_t>((r.base + k * r.stride) << r.shift));
      hh->run_for(seconds(5));
      int32_t published = hh->page_int32(r.page);
      if (k > 0) {
        EXPECT_GT(published, previous);
      }
      previous = published;
    }
    hh->battery_monitor().release_registers();
  }
}

}  // namespace
}  // namespace vh::test
